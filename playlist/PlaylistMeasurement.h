// One reading's measurement of playlist durations, as its owner ends it: once stopped, the measuring loop
// ends at its next clip and none of its lines reaches the as-run log any more. The owner stops it on the
// main thread; the reading thread asks and logs.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class PlaylistMeasurement {
public:
    using Log = std::function<void(const QString& line, bool isProblem)>;

    // Lines go to log, or to the as-run log when none is given.
    explicit PlaylistMeasurement(Log log = {});

    bool isStopped() const { return mStopped.load(std::memory_order_acquire); }
    const std::atomic<bool>* stopFlag() const { return &mStopped; }

    // Once this returns, no line of this measurement is written: a line being written is waited for.
    void stop();

    // The line, unless the measurement has been stopped.
    void log(const QString& line, bool isProblem) const;

private:
    Log mLog;
    mutable std::mutex mLogMutex;
    std::atomic<bool> mStopped = false;
};
