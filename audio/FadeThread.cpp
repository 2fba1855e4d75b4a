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
std::atomic<int> gRunning{0};
} // namespace

int FadeThread::runningCount() {
    return gRunning.load();
}

FadeThread::~FadeThread() = default;

void FadeThread::setSleeperForTesting(Sleeper s) {
    std::lock_guard lock(sleeperMutex());
    sleeper() = std::move(s);
}

int FadeThread::sleepOneStep() {
    Sleeper s;
    {
        std::lock_guard lock(sleeperMutex());
        s = sleeper();
    }
    if (s) {
        s(1.0 / kStepsPerSecond);
        return 1;
    }
    // Steps keep to the clock, 60 a second: a thread that woke late on a busy machine takes the steps that
    // are due at once, so that a fade lasts its own length. Only a lag far beyond any scheduling delay (a
    // stopped process) is not made up.
    using Clock = std::chrono::steady_clock;
    const auto step =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kStepsPerSecond));
    if (mNextStep == Clock::time_point{})
        mNextStep = Clock::now();
    mNextStep += step;
    std::this_thread::sleep_until(mNextStep);
    const auto late = Clock::now() - mNextStep;
    if (late > kStepsPerSecond * step) {
        mNextStep = Clock::now();
        return 1;
    }
    const int due = 1 + static_cast<int>(late / step);
    mNextStep += (due - 1) * step;
    return due;
}

void FadeThread::start() {
    if (mExecuting.exchange(true) || mFinished.load())
        return; // a fade is never reused
    gRunning.fetch_add(1);
    std::thread([self = shared_from_this()] {
        self->run();
        gRunning.fetch_sub(1);
    }).detach();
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

bool FadeThread::aimAt(float endLevel) {
    std::lock_guard lock(mLandingMutex);
    if (mLanded)
        return false;
    mEndLevel.store(endLevel);
    return true;
}

bool FadeThread::endWithin(float seconds) {
    std::lock_guard lock(mLandingMutex);
    if (mLanded)
        return false;
    const float bound = std::max(0.0f, seconds);
    float held = mEndWithin.load();
    while (bound < held && !mEndWithin.compare_exchange_weak(held, bound)) {
    }
    return true;
}

void FadeThread::run() {
    // A duration that is not a finite positive number is no fade: the end level comes at the first step.
    float steps =
        std::isfinite(mDuration) && mDuration > 0.0f ? mDuration * static_cast<float>(kStepsPerSecond) : 0.0f;
    float aimedAt = mEndLevel.load();
    float step = (aimedAt - mStartLevel) / steps;
    bool fadingOut = mStartLevel >= aimedAt;
    // Equal levels over no time give 0/0: there is nothing to do but land on the end level.
    const bool nothingToDo = std::isnan(step);
    if (nothingToDo)
        step = 0.0f;
    signal(fadingOut ? 2 : 1);
    if (auto d = mDelegate.lock())
        d->setSoundPlayerVolume(mStartLevel);
    double level = mStartLevel;
    float stepsTaken = 0.0f;
    const auto remember = [&] {
        mPast[mPastCount++ % kPastSteps] = {std::chrono::steady_clock::now(), level, stepsTaken};
    };
    remember();
    bool held = false;
    int due = 1;
    while (!nothingToDo && !mCancelled.load()) {
        auto d = mDelegate.lock();
        if (!d)
            break;
        const int status = d->currentPlaybackStatus();
        if (status == 0 || status == 3)
            break;
        if (status == 1) {
            // Held by an outage: back to where the fade stood when its output last took audio.
            if (const double since = held ? -1.0 : d->secondsSinceHeld(); since >= 0.0) {
                const auto cut = std::chrono::steady_clock::now() -
                                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(since));
                for (int i = mPastCount - 1; i >= std::max(0, mPastCount - kPastSteps); --i) {
                    const Past& past = mPast[i % kPastSteps];
                    if (past.at > cut && i > std::max(0, mPastCount - kPastSteps))
                        continue;
                    if (past.stepsTaken < stepsTaken) {
                        level = past.level;
                        stepsTaken = past.stepsTaken;
                        step = static_cast<float>((aimedAt - level) / std::max(1.0f, steps - stepsTaken));
                        d->setSoundPlayerVolume(static_cast<float>(level));
                    }
                    break;
                }
            }
            held = true;
            d.reset();
            sleepOneStep();
            mNextStep = {}; // the time held is no time of the fade's
            continue;
        }
        held = false;
        if (status != 2)
            continue;
        if (const float within = mEndWithin.exchange(std::numeric_limits<float>::infinity());
            within * static_cast<float>(kStepsPerSecond) < steps - stepsTaken) {
            // Hurried: the rest of the way in the steps the bound leaves, the first of them this one.
            steps = stepsTaken + std::max(1.0f, within * static_cast<float>(kStepsPerSecond));
            step = static_cast<float>((aimedAt - level) / (steps - stepsTaken));
        }
        if (const float end = mEndLevel.load(); end != aimedAt) {
            // Aimed elsewhere on the way: from here to there in the steps that are left.
            aimedAt = end;
            fadingOut = level >= end;
            step = static_cast<float>((end - level) / std::max(1.0f, steps - stepsTaken));
        }
        // The steps a late wake-up left due, but never past the fade's end.
        const float taking = std::max(1.0f, std::min(static_cast<float>(due), std::ceil(steps - stepsTaken)));
        level += static_cast<double>(step) * taking;
        stepsTaken += taking;
        // At its end level, or at its last step whatever the float steps added up to.
        const bool done = (fadingOut ? aimedAt >= level : level >= aimedAt) || stepsTaken >= steps;
        if (!done) {
            level = std::max(0.0, level);
            d->setSoundPlayerVolume(static_cast<float>(level));
            remember();
        }
        d.reset();
        due = sleepOneStep();
        if (done)
            break;
    }
    {
        std::lock_guard lock(mLandingMutex);
        mLanded = true;
        if (auto d = mDelegate.lock())
            d->setSoundPlayerVolume(mEndLevel.load());
    }
    signal(0);
    mExecuting.store(false);
    mFinished.store(true);
}
