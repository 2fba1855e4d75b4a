#include "PlaylistMeasurement.h"

#include "core/AsRunLog.h"

PlaylistMeasurement::PlaylistMeasurement(Log log) : mLog(std::move(log)) {
    if (!mLog)
        mLog = [](const QString& line, bool isProblem) {
            AsRunLog::shared().writeStringToLog(line, isProblem);
        };
}

void PlaylistMeasurement::stop() {
    std::lock_guard lock(mLogMutex);
    mStopped.store(true, std::memory_order_release);
}

void PlaylistMeasurement::log(const QString& line, bool isProblem) const {
    // Checked under the lock that stop() takes, so that no line is written after stop() has returned.
    std::lock_guard lock(mLogMutex);
    if (!isStopped())
        mLog(line, isProblem);
}
