#include "AtomicFile.h"

#include "DataFolder.h"
#include "Journal.h"
#include "SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool entryExists(const QByteArray& name) {
    struct stat info {};
    return ::lstat(name.constData(), &info) == 0;
}

QString moveAsideAt(const QString& target, QString* error) {
    const QByteArray from = QFile::encodeName(target);
    QString aside = target + QStringLiteral(".unreadable");
    for (int n = 1; entryExists(QFile::encodeName(aside)); ++n)
        aside = target + QStringLiteral(".unreadable.%1").arg(n);
    // rename() moves the entry itself: a link stays a link to what it named.
    if (::rename(from.constData(), QFile::encodeName(aside).constData()) != 0) {
        if (error)
            *error = systemError();
        return {};
    }
    return aside;
}

// The entry at target (shown as shown) made ready for a regular file to be written there.
bool setAsideAt(const QString& target, const QString& shown, QString* error) {
    const QByteArray name = QFile::encodeName(target);
    struct stat entry {};
    if (::lstat(name.constData(), &entry) != 0)
        return errno == ENOENT ||
               fail(error, QStringLiteral("Cannot write %1: %2").arg(shown, systemError()));
    if (S_ISREG(entry.st_mode))
        return true;
    // A link is kept only when it leads to a regular file, which the save then replaces. One to anything
    // else, a loop, or one that leads nowhere (the save would make a file wherever it points) is set aside.
    struct stat linked {};
    if (S_ISLNK(entry.st_mode) && ::stat(name.constData(), &linked) == 0 && S_ISREG(linked.st_mode))
        return true;
    QString reason;
    const QString aside = moveAsideAt(target, &reason);
    if (aside.isEmpty())
        return fail(error, QStringLiteral("Cannot write %1: it is not a regular file, and it cannot be moved "
                                          "aside: %2")
                               .arg(shown, reason));
    SystemLog::write(QStringLiteral("%1 was not a regular file; it is kept as %2 and a new file is written")
                         .arg(shown, shown + aside.mid(target.size())),
                     Journal::Warning);
    return true;
}

// What the save file will replace must be a regular file or nothing: a save file follows links and renames
// over whatever it finds, a device node included.
bool clearForWriting(const QString& target, const QString& shown, QString* error, NotRegularFile notRegular) {
    if (notRegular == NotRegularFile::SetAside)
        return setAsideAt(target, shown, error);
    struct stat info {};
    if (::stat(QFile::encodeName(target).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return true;
    return fail(error, S_ISDIR(info.st_mode)
                           ? QStringLiteral("Cannot write %1: it is a folder").arg(shown)
                           : QStringLiteral("Cannot write %1: it is not a regular file (a device, a FIFO or "
                                            "a socket, or a link to one)")
                                 .arg(shown));
}

// What stands where a program folder belongs (target, shown as shown), kept aside with a technical line.
bool moveAsideForFolder(const QString& target, const QString& shown, const QString& folder, QString* error) {
    QString reason;
    const QString aside = moveAsideAt(target, &reason);
    if (aside.isEmpty())
        return fail(error, QStringLiteral("Cannot make the folder %1: %2 is not a folder, and it cannot be "
                                          "moved aside: %3")
                               .arg(folder, shown, reason));
    SystemLog::write(QStringLiteral("%1 was not a folder; it is kept as %2 and a new folder is made")
                         .arg(shown, shown + aside.mid(target.size())),
                     Journal::Warning);
    return true;
}

// One folder made, or found made meanwhile.
bool madeFolder(const QString& target, const QString& shown, QString* error) {
    const QByteArray name = QFile::encodeName(target);
    struct stat info {};
    if (::mkdir(name.constData(), 0777) == 0 ||
        (errno == EEXIST && ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode)))
        return true;
    return fail(error, QStringLiteral("Cannot make the folder %1: %2").arg(shown, systemError()));
}

// A folder of the data folder: each missing one below the folder held is made, after what stands in its
// place; the folder held itself is the relock's, never made here.
bool makeFolderInDataFolder(const DataFolder::Entry& folder, QString* error) {
    QString at = folder.heldFolderPath();
    QString shown = folder.at(QString()).shownPath();
    struct stat info {};
    if (::stat(QFile::encodeName(at).constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_nlink == 0)
        return fail(error, QStringLiteral("Cannot make the folder %1: the data folder %2 is missing")
                               .arg(folder.shownPath(), shown));
    for (const QString& name : folder.relativePath().split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at += QLatin1Char('/') + name;
        shown += QLatin1Char('/') + name;
        const QByteArray encoded = QFile::encodeName(at);
        if (::stat(encoded.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        if (::lstat(encoded.constData(), &info) == 0) {
            if (!moveAsideForFolder(at, shown, folder.shownPath(), error))
                return false;
        } else if (errno != ENOENT) {
            return fail(error, QStringLiteral("Cannot make the folder %1: %2").arg(shown, systemError()));
        }
        if (!madeFolder(at, shown, error))
            return false;
    }
    return true;
}

} // namespace

bool setAsideIfNotRegularFile(const QString& path, QString* error) {
    const DataFolder::Entry entry = DataFolder::entry(path);
    return setAsideAt(entry.path(), entry.shownPath(), error);
}

bool makeProgramFolder(const QString& path, QString* error) {
    if (path.isEmpty())
        return fail(error, QStringLiteral("No folder path given"));
    if (const DataFolder::Entry folder = DataFolder::entry(path); folder.isInDataFolder())
        return makeFolderInDataFolder(folder, error);
    // Only what lies in the home folder is the program's to set aside.
    const QString home = QDir::cleanPath(QDir::homePath());
    const auto isInHome = [&home](const QString& entry) { return entry.startsWith(home + '/'); };
    // From the folder up to the first one that stands: each is made, after what stands in its place.
    QStringList missing;
    for (QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());;) {
        const QByteArray name = QFile::encodeName(at);
        struct stat info {};
        if (::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            break;
        if (::lstat(name.constData(), &info) == 0) {
            if (!isInHome(at))
                return fail(error,
                            QStringLiteral("Cannot make the folder %1: %2 is not a folder").arg(path, at));
            if (!moveAsideForFolder(at, at, path, error))
                return false;
        } else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
            // Missing, or something above it is no folder (a file, a link loop): that is met further up.
            return fail(error, QStringLiteral("Cannot make the folder %1: %2").arg(at, systemError()));
        }
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString& folder : missing)
        if (!madeFolder(folder, folder, error))
            return false;
    return true;
}

QString moveAside(const QString& path, QString* error) {
    const DataFolder::Entry entry = DataFolder::entry(path);
    const QString aside = moveAsideAt(entry.path(), error);
    return aside.isEmpty() ? aside : path + aside.mid(entry.path().size());
}

bool removeProgramFile(const QString& path) {
    const DataFolder::Entry entry = DataFolder::entry(path);
    return ::unlink(QFile::encodeName(entry.path()).constData()) == 0 || errno == ENOENT;
}

std::unique_ptr<QSaveFile> openFileForAtomicWrite(const QString& path, QString* error,
                                                  NotRegularFile notRegular) {
    if (path.isEmpty()) {
        fail(error, QStringLiteral("No file path given"));
        return nullptr;
    }
    // The data folder's files go into the folder the program holds, whatever the path leads to now.
    const DataFolder::Entry entry = DataFolder::entry(path, DataFolder::Use::Replace);
    const QString target = entry.path();
    const QString shown = entry.shownPath();
    // The program's own files go into its own folders; a document's folder is the user's.
    if (entry.isInDataFolder() && notRegular == NotRegularFile::SetAside) {
        if (!makeFolderInDataFolder(entry.at(QFileInfo(entry.relativePath()).path()), error))
            return nullptr;
    } else if (notRegular == NotRegularFile::SetAside) {
        if (!makeProgramFolder(QFileInfo(path).absolutePath(), error))
            return nullptr;
    } else if (const QString folder = QFileInfo(target).absolutePath(); !QDir().mkpath(folder)) {
        fail(error, QStringLiteral("Cannot create the folder %1").arg(QFileInfo(shown).absolutePath()));
        return nullptr;
    }
    if (!clearForWriting(target, shown, error, notRegular))
        return nullptr;
    auto file = std::make_unique<QSaveFile>(target);
    // Writing in place would lose the old contents on failure.
    file->setDirectWriteFallback(false);
    // Unbuffered, so that each write reports what the disk took: a buffered one that a full disk cuts short
    // at the commit's flush was committed all the same, a torn file in place of the old one.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail(error, QStringLiteral("Cannot write %1: %2").arg(shown, file->errorString()));
        return nullptr;
    }
    // Renamed into place at the commit, in the folder it was opened in.
    entry.keepWhile(file.get());
    return file;
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error,
                         NotRegularFile notRegular) {
    const std::unique_ptr<QSaveFile> file = openFileForAtomicWrite(path, error, notRegular);
    if (!file)
        return false;
    if (file->write(data) != data.size()) {
        const QString reason = file->errorString();
        file->cancelWriting();
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(path, reason));
    }
    if (!file->commit())
        return fail(error, QStringLiteral("Cannot save %1: %2").arg(path, file->errorString()));
    return true;
}

} // namespace platform
