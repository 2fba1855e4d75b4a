#include "ShutdownWatcher.h"

#include <QDBusConnection>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t signalCaught = 0;
// Lock-free, so that the handler may set it.
std::atomic<bool> signalCaughtAtomic{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onTerminationSignal(int number) {
    const int saved = errno;
    signalCaught = 1;
    signalCaughtAtomic.store(true, std::memory_order_relaxed);
    const char byte = number == SIGINT ? 'I' : 'T';
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}
} // namespace

void ShutdownWatcher::catchSignalsEarly() {
    if (signalPipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool ShutdownWatcher::hasCaughtSignal() {
    return signalCaught != 0;
}

const std::atomic<bool>* ShutdownWatcher::signalCaughtFlag() {
    return &signalCaughtAtomic;
}

ShutdownWatcher::ShutdownWatcher(QObject* parent) : QObject(parent) {
    catchSignalsEarly();
    if (signalPipe[0] >= 0) {
        // A signal caught before this watcher existed is waiting in the pipe, and is read as soon as the
        // event loop runs.
        mNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(mNotifier, &QSocketNotifier::activated, this, &ShutdownWatcher::onSignalPipeReadable);
    }
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected())
        mWatchingLogind = system.connect(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForShutdown"), this,
            SLOT(onPrepareForShutdown(bool)));
}

// The handlers stay for the rest of the process: after the watcher the process still tears down, and a
// second signal of the same quit must not end it as killed by that signal.
ShutdownWatcher::~ShutdownWatcher() = default;

void ShutdownWatcher::onSignalPipeReadable() {
    char bytes[16];
    const ssize_t count = ::read(signalPipe[0], bytes, sizeof bytes);
    if (count <= 0)
        return;
    emit shutdownRequested(bytes[count - 1] == 'I' ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
}

void ShutdownWatcher::onPrepareForShutdown(bool starting) {
    if (starting)
        emit shutdownRequested(QStringLiteral("PrepareForShutdown"));
}

} // namespace platform
