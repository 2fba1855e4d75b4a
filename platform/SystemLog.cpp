#include "SystemLog.h"

#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/Journal.h"
#include "platform/StandardPaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex& logMutex() {
    static std::mutex* mutex = new std::mutex; // outlives static destruction
    return *mutex;
}

std::function<void(const QString&)>& hook() {
    static auto* value = new std::function<void(const QString&)>;
    return *value;
}

// Every writer of the line file, in any process, holds its lock while it writes and rotates it, and
// writes only the file that is at the path once it holds the lock: a rotation then moves only a full file,
// and never one another writer has just begun. Waited for briefly (a writer holds it for one line); a
// writer that keeps it longer (stopped while it held it) leaves this line written without a rotation.
bool lockLineFile(int descriptor) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        ::usleep(1000);
    }
    return false;
}

bool isAt(int descriptor, const QByteArray& path) {
    struct stat open {};
    struct stat atPath {};
    return ::fstat(descriptor, &open) == 0 && ::lstat(path.constData(), &atPath) == 0 &&
           open.st_dev == atPath.st_dev && open.st_ino == atPath.st_ino;
}

// The full file becomes the older one, whatever stands in its place; where none can take its place, the
// file starts again empty: the bound holds either way.
void rotate(int descriptor, const QByteArray& path, const QByteArray& older) {
    if (::rename(path.constData(), older.constData()) == 0)
        return;
    // A folder there (nothing else stops a rename) is set aside as the program's other entries are.
    if (!moveAside(QFile::decodeName(older)).isEmpty() && ::rename(path.constData(), older.constData()) == 0)
        return;
    if (::ftruncate(descriptor, 0) != 0)
        return; // a file that cannot even be emptied takes nothing more either
}

// Keeps a line the journal did not take in the data folder the program holds, where the support archive
// finds it: only in a folder of this user's, only in a regular file of this user's, readable by this user
// alone (a program run by another user on this data folder, as sudo -E does, leaves nothing there). Called
// under the log's lock.
void keepLine(const QByteArray& text, const DataFolder::Entry& file) {
    const QByteArray path = QFile::encodeName(file.path());
    const QByteArray older =
        QFile::encodeName(file.sibling(QFileInfo(SystemLog::lineFiles(QString()).first()).fileName()).path());
    const QByteArray folder = QFile::encodeName(QFileInfo(file.path()).path());
    struct stat status {};
    // Not in a folder whose mode keeps its owner out (root would pass it by).
    if (::stat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid() || (status.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
        return;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Never a FIFO's reader to wait for, nor a link followed.
        const int descriptor = ::open(
            path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno != ELOOP && errno != EISDIR && errno != ENXIO)
            return;
        if (descriptor >= 0 && (::fstat(descriptor, &status) != 0 || status.st_uid != ::geteuid())) {
            ::close(descriptor);
            return;
        }
        if (descriptor < 0 || !S_ISREG(status.st_mode)) {
            // A link, a folder or a node where the file belongs: set aside, and a new file made.
            if (descriptor >= 0)
                ::close(descriptor);
            if (moveAside(QFile::decodeName(path)).isEmpty())
                return;
            continue;
        }
        const bool locked = lockLineFile(descriptor);
        if (locked && !isAt(descriptor, path)) {
            // Rotated by another writer meanwhile: the new file is the one.
            ::close(descriptor);
            continue;
        }
        if ((status.st_mode & 077) != 0)
            ::fchmod(descriptor, 0600);
        qint64 written = 0;
        while (written < text.size()) {
            const ssize_t count =
                ::write(descriptor, text.constData() + written, size_t(text.size() - written));
            if (count <= 0)
                break;
            written += count;
        }
        if (locked && ::fstat(descriptor, &status) == 0 && status.st_size >= SystemLog::LineFileBytes)
            rotate(descriptor, path, older);
        ::close(descriptor);
        return;
    }
}

} // namespace

QStringList SystemLog::lineFiles(const QString& dataFolder) {
    return {dataFolder + QStringLiteral("/Technical Lines.1.txt"),
            dataFolder + QStringLiteral("/Technical Lines.txt")};
}

void SystemLog::write(const QString& line, int priority) {
    const QByteArray stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    const QByteArray text = line.toUtf8();
    static const bool stderrIsTheJournal = Journal::standardErrorIsTheJournal();
    const bool journalled = Journal::shared().send(priority, text);
    // Taken before the lock, and let go after it: the folder it leads into may be one that, let go, moves
    // what it kept and says so.
    const DataFolder::Entry file =
        journalled
            ? DataFolder::Entry()
            : DataFolder::entry(lineFiles(StandardPaths::ombrelDataFolder()).last(), DataFolder::Use::Append);
    std::lock_guard lock(logMutex());
    if (!journalled || !stderrIsTheJournal) {
        std::fprintf(stderr, "%s velmoria-ombrel[%d] %s\n", stamp.constData(), int(::getpid()),
                     text.constData());
        std::fflush(stderr);
    }
    if (!journalled)
        keepLine(stamp + " velmoria-ombrel[" + QByteArray::number(::getpid()) + "] " + text + '\n', file);
    if (hook())
        hook()(line);
}

void SystemLog::writeFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const QString line = QString::vasprintf(format, args);
    va_end(args);
    write(line);
}

void SystemLog::writeError(const char* what, int status) {
    write(QString::asprintf("%s Error: %i", what, status), Journal::Error);
}

void SystemLog::setHookForTesting(std::function<void(const QString& line)> hook) {
    std::lock_guard lock(logMutex());
    platform::hook() = std::move(hook);
}

} // namespace platform
