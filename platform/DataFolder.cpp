#include "DataFolder.h"

#include "AtomicFile.h"
#include "Journal.h"
#include "RegularFile.h"
#include "SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QObject>

#include <limits>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

struct DataFolder::Held {
    // O_PATH, of the folder's own: the relock's descriptor may close while an entry is still in use.
    int descriptor = -1;
    // Where its entries are reached: "/proc/self/fd/N", or the holding folder.
    QString base;
    QString shown;
    // A folder of the program's own that stands in while the folder held is gone.
    bool holding = false;
    // The data folder's path as given, where what was kept moves.
    QString pathAsGiven;
    std::mutex recordsMutex;
    // What was written in the holding folder, and how it moves.
    QMap<QString, Use> records;

    ~Held();
};

namespace {

struct Home {
    std::mutex mutex;
    QString pathAsGiven;
    std::shared_ptr<DataFolder::Held> current;
};

Home& home() {
    static Home* value = new Home; // outlives static destruction: a thread may write while the process ends
    return *value;
}

QString cleanAbsolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isGone(const DataFolder::Held& held) {
    // A folder removed keeps no link to it: nothing can be made in it any more.
    struct stat status {};
    return !held.holding && held.descriptor >= 0 && ::fstat(held.descriptor, &status) == 0 &&
           status.st_nlink == 0;
}

qint64 modificationTime(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// What was written in the holding folder, moved into the data folder by its path as given (the folder held
// now): appended lines after the lines there, a whole file in place of an older one. Whether all moved.
bool moveKept(DataFolder::Held& holding, QString* error) {
    QMap<QString, DataFolder::Use> records;
    {
        std::lock_guard lock(holding.recordsMutex);
        records = holding.records;
    }
    bool moved = true;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        const QString kept = holding.base + QLatin1Char('/') + it.key();
        struct stat status {};
        if (::lstat(QFile::encodeName(kept).constData(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        const QString target = holding.pathAsGiven + QLatin1Char('/') + it.key();
        QString reason;
        bool done = false;
        if (it.value() == DataFolder::Use::Replace && modificationTime(target) > modificationTime(kept)) {
            // Written again since the folder came back: the newer stays.
            done = true;
        } else if (const std::optional<QByteArray> data =
                       readRegularFile(kept, std::numeric_limits<qint32>::max(), &reason)) {
            if (it.value() == DataFolder::Use::Append)
                done = makeProgramFolder(QFileInfo(target).path(), &reason) &&
                       appendToRegularFile(target, *data, int(status.st_mode & 0777), true, &reason);
            else
                done = writeFileAtomically(target, *data, &reason);
        }
        if (done)
            ::unlink(QFile::encodeName(kept).constData());
        else if (error && error->isEmpty())
            *error = reason;
        moved = moved && done;
    }
    return moved;
}

// Keeps a QSaveFile's folder open until the file is committed or cancelled.
class HeldWhile : public QObject {
public:
    HeldWhile(std::shared_ptr<DataFolder::Held> held, QObject* owner)
        : QObject(owner), mHeld(std::move(held)) {}

private:
    std::shared_ptr<DataFolder::Held> mHeld;
};

} // namespace

DataFolder::Held::~Held() {
    if (holding) {
        // Written after the folder came back, by a writer that had started before.
        QString error;
        if (moveKept(*this, &error))
            QDir(base).removeRecursively();
        else
            SystemLog::write(
                QStringLiteral("What was written while the data folder was missing is kept in %1: "
                               "it cannot all be moved into %2 (%3)")
                    .arg(base, pathAsGiven, error),
                Journal::Warning);
    }
    if (descriptor >= 0)
        ::close(descriptor);
}

QString DataFolder::Entry::shownPath() const {
    if (!mHeld)
        return mPath;
    return mRelative.isEmpty() ? mHeld->shown : mHeld->shown + QLatin1Char('/') + mRelative;
}

QString DataFolder::Entry::heldFolderPath() const {
    return mHeld ? mHeld->base : QString();
}

DataFolder::Entry DataFolder::Entry::at(const QString& relativePath) const {
    Entry entry;
    if (!mHeld) {
        entry.mPath = QDir(mPath).filePath(relativePath);
        return entry;
    }
    entry.mHeld = mHeld;
    entry.mRelative = QDir::cleanPath(relativePath);
    if (entry.mRelative == QLatin1String("."))
        entry.mRelative.clear();
    entry.mPath = entry.mRelative.isEmpty() ? mHeld->base : mHeld->base + QLatin1Char('/') + entry.mRelative;
    return entry;
}

DataFolder::Entry DataFolder::Entry::sibling(const QString& name) const {
    if (!mHeld) {
        Entry entry;
        entry.mPath = QFileInfo(mPath).dir().filePath(name);
        return entry;
    }
    return at(QFileInfo(mRelative).path() + QLatin1Char('/') + name);
}

void DataFolder::Entry::keepWhile(QObject* owner) const {
    if (mHeld && owner)
        new HeldWhile(mHeld, owner);
}

DataFolder::Entry DataFolder::entry(const QString& path, Use use) {
    Entry entry;
    entry.mPath = path;
    std::shared_ptr<Held> held;
    QString given;
    {
        std::lock_guard lock(home().mutex);
        held = home().current;
        given = home().pathAsGiven;
    }
    if (!held || path.isEmpty())
        return entry;
    const QString clean = cleanAbsolute(path);
    if (clean != given && !clean.startsWith(given + QLatin1Char('/')))
        return entry;
    if (isGone(*held)) {
        std::lock_guard lock(home().mutex);
        if (home().current == held) {
            // Made once, the first time a writer meets the folder gone; the relock moves it in.
            QByteArray pattern =
                QFile::encodeName(QDir::tempPath() + QStringLiteral("/velmoria-ombrel-kept-XXXXXX"));
            if (::mkdtemp(pattern.data())) {
                auto holding = std::make_shared<Held>();
                holding->holding = true;
                holding->base = QFile::decodeName(pattern);
                holding->shown = holding->base;
                holding->pathAsGiven = given;
                home().current = holding;
            }
        }
        held = home().current;
        if (!held)
            return entry;
    }
    entry.mHeld = held;
    entry = entry.at(clean.mid(given.size() + 1));
    if (held->holding && use != Use::Read && !entry.mRelative.isEmpty()) {
        std::lock_guard lock(held->recordsMutex);
        // A file replaced moves whole, even where lines were appended to it too.
        if (!held->records.contains(entry.mRelative) || use == Use::Replace)
            held->records.insert(entry.mRelative, use);
    }
    return entry;
}

void DataFolder::hold(const QString& pathAsGiven, const QString& resolvedFolder, int descriptor) {
    std::shared_ptr<Held> next;
    if (descriptor >= 0) {
        next = std::make_shared<Held>();
        next->descriptor = ::open(QStringLiteral("/proc/self/fd/%1").arg(descriptor).toLatin1().constData(),
                                  O_PATH | O_DIRECTORY | O_CLOEXEC);
        // Without /proc the folder is reached by its resolved path.
        next->base =
            next->descriptor >= 0 ? QStringLiteral("/proc/self/fd/%1").arg(next->descriptor) : resolvedFolder;
        next->shown = resolvedFolder;
        next->pathAsGiven = cleanAbsolute(pathAsGiven);
    }
    std::shared_ptr<Held> previous;
    {
        std::lock_guard lock(home().mutex);
        previous = std::move(home().current);
        home().current = next;
        home().pathAsGiven = next ? next->pathAsGiven : QString();
    }
    // What was kept while the folder was gone, in its order before anything written from now on; a write
    // still under way there moves when it ends.
    if (previous && previous->holding) {
        QString error;
        moveKept(*previous, &error);
    }
}

bool DataFolder::isKeeping() {
    std::lock_guard lock(home().mutex);
    return home().current && home().current->holding;
}

QString DataFolder::keepingFolder() {
    std::lock_guard lock(home().mutex);
    return home().current && home().current->holding ? home().current->base : QString();
}

QString DataFolder::pathAsGiven() {
    std::lock_guard lock(home().mutex);
    return home().pathAsGiven;
}

} // namespace platform
