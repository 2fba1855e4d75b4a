#include "AtomicFile.h"

#include "Journal.h"
#include "SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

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

// What the save file will replace must be a regular file or nothing: a save file follows links and renames
// over whatever it finds, a device node included.
bool clearForWriting(const QString& path, QString* error, NotRegularFile notRegular) {
    if (notRegular == NotRegularFile::SetAside)
        return setAsideIfNotRegularFile(path, error);
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return true;
    return fail(error, S_ISDIR(info.st_mode)
                           ? QStringLiteral("Cannot write %1: it is a folder").arg(path)
                           : QStringLiteral("Cannot write %1: it is not a regular file (a device, a FIFO or "
                                            "a socket, or a link to one)")
                                 .arg(path));
}

} // namespace

bool setAsideIfNotRegularFile(const QString& path, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    struct stat entry {};
    if (::lstat(name.constData(), &entry) != 0)
        return errno == ENOENT || fail(error, QStringLiteral("Cannot write %1: %2").arg(path, systemError()));
    if (S_ISREG(entry.st_mode))
        return true;
    // A link is kept only when it leads to a regular file, which the save then replaces. One to anything
    // else, a loop, or one that leads nowhere (the save would make a file wherever it points) is set aside.
    struct stat target {};
    if (S_ISLNK(entry.st_mode) && ::stat(name.constData(), &target) == 0 && S_ISREG(target.st_mode))
        return true;
    QString reason;
    const QString aside = moveAside(path, &reason);
    if (aside.isEmpty())
        return fail(error, QStringLiteral("Cannot write %1: it is not a regular file, and it cannot be moved "
                                          "aside: %2")
                               .arg(path, reason));
    SystemLog::write(QStringLiteral("%1 was not a regular file; it is kept as %2 and a new file is written")
                         .arg(path, aside),
                     Journal::Warning);
    return true;
}

bool makeProgramFolder(const QString& path, QString* error) {
    if (path.isEmpty())
        return fail(error, QStringLiteral("No folder path given"));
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
            QString reason;
            const QString aside = moveAside(at, &reason);
            if (aside.isEmpty())
                return fail(error,
                            QStringLiteral("Cannot make the folder %1: %2 is not a folder, and it cannot "
                                           "be moved aside: %3")
                                .arg(path, at, reason));
            SystemLog::write(QStringLiteral("%1 was not a folder; it is kept as %2 and a new folder is made")
                                 .arg(at, aside),
                             Journal::Warning);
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
    for (const QString& folder : missing) {
        const QByteArray name = QFile::encodeName(folder);
        struct stat info {};
        if (::mkdir(name.constData(), 0777) != 0 &&
            !(errno == EEXIST && ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode)))
            return fail(error, QStringLiteral("Cannot make the folder %1: %2").arg(folder, systemError()));
    }
    return true;
}

QString moveAside(const QString& path, QString* error) {
    const QByteArray from = QFile::encodeName(path);
    QString target = path + QStringLiteral(".unreadable");
    for (int n = 1; entryExists(QFile::encodeName(target)); ++n)
        target = path + QStringLiteral(".unreadable.%1").arg(n);
    // rename() moves the entry itself: a link stays a link to what it named.
    if (::rename(from.constData(), QFile::encodeName(target).constData()) != 0) {
        if (error)
            *error = systemError();
        return {};
    }
    return target;
}

std::unique_ptr<QSaveFile> openFileForAtomicWrite(const QString& path, QString* error,
                                                  NotRegularFile notRegular) {
    if (path.isEmpty()) {
        fail(error, QStringLiteral("No file path given"));
        return nullptr;
    }
    // The program's own files go into its own folders; a document's folder is the user's.
    const QString folder = QFileInfo(path).absolutePath();
    if (notRegular == NotRegularFile::SetAside) {
        if (!makeProgramFolder(folder, error))
            return nullptr;
    } else if (!QDir().mkpath(folder)) {
        fail(error, QStringLiteral("Cannot create the folder %1").arg(folder));
        return nullptr;
    }
    if (!clearForWriting(path, error, notRegular))
        return nullptr;
    auto file = std::make_unique<QSaveFile>(path);
    // Writing in place would lose the old contents on failure.
    file->setDirectWriteFallback(false);
    // Unbuffered, so that each write reports what the disk took: a buffered one that a full disk cuts short
    // at the commit's flush was committed all the same, a torn file in place of the old one.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail(error, QStringLiteral("Cannot write %1: %2").arg(path, file->errorString()));
        return nullptr;
    }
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
