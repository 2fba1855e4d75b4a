#include "SystemLog.h"

#include "platform/Journal.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdarg>
#include <cstdio>
#include <mutex>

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

} // namespace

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
