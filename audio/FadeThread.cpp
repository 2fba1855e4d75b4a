#include "FadeThread.h"

#include "platform/MainThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace {
std::mutex& sleeperMutex() {
    static std::mutex m;
    return m;
}
FadeThread::Sleeper& sleeper() {
    static FadeThread::Sleeper s;
    return s;
}
} // namespace

FadeThread::~FadeThread() = default;

void FadeThread::setSleeperForTesting(Sleeper s) {
    std::lock_guard lock(sleeperMutex());
    sleeper() = std::move(s);
}

void FadeThread::sleepOneStep() {
    Sleeper s;
    {
        std::lock_guard lock(sleeperMutex());
        s = sleeper();
    }
    if (s)
        s(1.0 / kStepsPerSecond);
    else
        std::this_thread::sleep_for(std::chrono::microseconds(16667));
}

void FadeThread::start() {
    if (mExecuting.exchange(true) || mFinished.load())
        return; // a fade is never reused
    std::thread([self = shared_from_this()] { self->run(); }).detach();
}

void FadeThread::signal(int status) {
    // Each status carries this fade's own stop-at-end, so that a fade replaced during the hand-over is still
    // judged by its own flag.
    std::weak_ptr<FadeThreadDelegate> weak = mDelegate;
    const bool stopAtEnd = mStopAtEnd;
    platform::performOnMainThread([weak, status, stopAtEnd] {
        if (auto d = weak.lock())
            d->signalFadeStatusChanged(status, stopAtEnd);
    });
}

void FadeThread::run() {
    const float steps = mDuration * static_cast<float>(kStepsPerSecond);
    float step = (mEndLevel - mStartLevel) / steps;
    const bool fadingOut = mStartLevel >= mEndLevel;
    // Equal levels over no time give 0/0: there is nothing to do but land on the end level.
    const bool nothingToDo = std::isnan(step);
    if (nothingToDo)
        step = 0.0f;
    signal(fadingOut ? 2 : 1);
    if (auto d = mDelegate.lock())
        d->setSoundPlayerVolume(mStartLevel);
    double level = mStartLevel;
    while (!nothingToDo && !mCancelled.load()) {
        auto d = mDelegate.lock();
        if (!d)
            break;
        const int status = d->currentPlaybackStatus();
        if (status == 0 || status == 3)
            break;
        if (status == 1) {
            d.reset();
            sleepOneStep();
            continue;
        }
        if (status != 2)
            continue;
        level += step;
        const bool done = fadingOut ? mEndLevel >= level : level >= mEndLevel;
        if (!done) {
            level = std::max(0.0, level);
            d->setSoundPlayerVolume(static_cast<float>(level));
        }
        d.reset();
        sleepOneStep();
        if (done)
            break;
    }
    if (auto d = mDelegate.lock())
        d->setSoundPlayerVolume(mEndLevel);
    signal(0);
    mExecuting.store(false);
    mFinished.store(true);
}
