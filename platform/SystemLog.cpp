#include "SystemLog.h"

#include "platform/Journal.h"
#include "platform/StandardPaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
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

// Keeps a line the journal did not take in the data folder, where the support archive finds it: only
// in a folder of this user's, only in a regular file of this user's, readable by this user alone (a
// program run by another user on this data folder, as sudo -E does, leaves nothing there). Called under
// the log's lock.
void keepLine(const QByteArray& text) {
    const QStringList files = SystemLog::lineFiles(StandardPaths::ombrelDataFolder());
    const QByteArray folder = QFile::encodeName(StandardPaths::ombrelDataFolder());
    struct stat status {};
    // Not in a folder whose mode keeps its owner out (root would pass it by).
    if (::stat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid() || (status.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
        return;
    const QByteArray path = QFile::encodeName(files.last());
    // Never a FIFO's reader to wait for, nor a link followed.
    const int descriptor =
        ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        ::close(descriptor);
        return;
    }
    if ((status.st_mode & 077) != 0)
        ::fchmod(descriptor, 0600);
    qint64 written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.constData() + written, size_t(text.size() - written));
        if (count <= 0)
            break;
        written += count;
    }
    const bool full = ::fstat(descriptor, &status) == 0 && status.st_size >= SystemLog::LineFileBytes;
    ::close(descriptor);
    if (full)
        ::rename(path.constData(), QFile::encodeName(files.first()).constData());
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
    std::lock_guard lock(logMutex());
    if (!journalled || !stderrIsTheJournal) {
        std::fprintf(stderr, "%s velmoria-ombrel[%d] %s\n", stamp.constData(), int(::getpid()),
                     text.constData());
        std::fflush(stderr);
    }
    if (!journalled)
        keepLine(stamp + " velmoria-ombrel[" + QByteArray::number(::getpid()) + "] " + text + '\n');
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
