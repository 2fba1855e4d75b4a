// Watches for the end of the session: SIGTERM and SIGINT, and logind's PrepareForShutdown on the system bus
// when there is one. The signal handler only writes to a pipe; shutdownRequested is emitted on the main
// thread. One instance per process.
#pragma once

#include <QObject>

#include <atomic>

class QSocketNotifier;

namespace platform {

class ShutdownWatcher : public QObject {
    Q_OBJECT
public:
    explicit ShutdownWatcher(QObject* parent = nullptr);
    // Catches SIGTERM and SIGINT from the start of main to the end of the process, before any watcher exists
    // and after the last: the first watcher reports a signal that came meanwhile, and one that comes while
    // the process tears down only ends what waits for it. Async-signal-safe handler; call once, first thing.
    static void catchSignalsEarly();
    // Whether SIGTERM or SIGINT came since catchSignalsEarly, for work that runs before any event loop.
    static bool hasCaughtSignal();
    // The same as a flag to hand to long work that can be cancelled (a document's reading), so that the
    // signal is answered whatever is being done.
    static const std::atomic<bool>* signalCaughtFlag();
    ~ShutdownWatcher() override;

    bool isWatchingLogind() const { return mWatchingLogind; }

signals:
    // reason: "SIGTERM", "SIGINT" or "PrepareForShutdown".
    void shutdownRequested(const QString& reason);

private slots:
    void onPrepareForShutdown(bool starting);

private:
    void onSignalPipeReadable();

    QSocketNotifier* mNotifier = nullptr;
    bool mWatchingLogind = false;
};

} // namespace platform
