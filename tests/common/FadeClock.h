// The fades' clock for tests that run every fade on a clock of their own: each fade sleeps until the test
// steps the clock, and the test knows when every fade has taken its step and sleeps again (or has ended).
// One at a time in a process; test threads, but for the fades' own.
#pragma once

#include "audio/FadeThread.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>

class FadeClock {
public:
    FadeClock() {
        FadeThread::setSleeperForTesting([this](double) { sleep(); });
    }
    ~FadeClock() {
        FadeThread::setSleeperForTesting({});
        std::lock_guard lock(mMutex);
        mReleased = true;
        mWake.notify_all();
    }
    void step() {
        {
            std::lock_guard lock(mMutex);
            ++mTick;
            mAsleep = 0;
        }
        mWake.notify_all();
        settle();
    }
    // Until every fade started is asleep at this step or has ended.
    void settle() {
        std::unique_lock lock(mMutex);
        while (mAsleep != FadeThread::runningCount())
            mArrived.wait_for(lock, std::chrono::microseconds(50));
    }

private:
    void sleep() {
        std::unique_lock lock(mMutex);
        ++mAsleep;
        mArrived.notify_all();
        const quint64 tick = mTick;
        mWake.wait(lock, [&] { return mTick != tick || mReleased; });
    }

    std::mutex mMutex;
    std::condition_variable mWake, mArrived;
    quint64 mTick = 0;
    int mAsleep = 0;
    bool mReleased = false;
};
