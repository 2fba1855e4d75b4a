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
    mStartedAt = std::chrono::steady_clock::now();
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
    mHurriedAt = std::chrono::steady_clock::now();
    return true;
}

bool FadeThread::rewind(std::chrono::steady_clock::time_point since, float level) {
    std::lock_guard lock(mLandingMutex);
    if (mLanded)
        return false;
    mRewindSince = since;
    mRewindLevel = level;
    mRewindPending.store(true);
    return true;
}

double FadeThread::secondsLeftAt(std::chrono::steady_clock::time_point since) {
    std::lock_guard lock(mLandingMutex);
    if (!mLanded || mLandedAt <= since)
        return 0.0;
    const Past past = pastAt(since);
    return past.done ? 0.0 : std::max(0.0f, mStepsAtLanding - past.stepsTaken) / kStepsPerSecond;
}

std::chrono::steady_clock::time_point FadeThread::hurriedAt() {
    std::lock_guard lock(mLandingMutex);
    return mHurriedAt;
}

bool FadeThread::hasLandedBy(std::chrono::steady_clock::time_point moment) {
    std::lock_guard lock(mLandingMutex);
    return mLanded && mLandedAt <= moment;
}

FadeThread::Past FadeThread::pastAt(std::chrono::steady_clock::time_point moment) const {
    const int oldest = std::max(0, mPastCount - kPastSteps);
    for (int i = mPastCount - 1; i >= oldest; --i)
        if (const Past& past = mPast[i % kPastSteps]; past.at <= moment)
            return past;
    // Begun later; or so long before that its steps then are forgotten, and its oldest known stands in.
    return mPastCount > kPastSteps ? mPast[oldest % kPastSteps] : Past{moment, 0.0f, false};
}

void FadeThread::run() {
    // A duration that is not a finite positive number is no fade: the end level comes at the first step.
    float steps =
        std::isfinite(mDuration) && mDuration > 0.0f ? mDuration * static_cast<float>(kStepsPerSecond) : 0.0f;
    float aimedAt = mEndLevel.load();
    float step = (aimedAt - mStartLevel) / steps;
    bool fadingOut = mStartLevel >= aimedAt;
    // Equal levels over no time give 0/0: there is nothing to do but land on the end level; at once, unless
    // it takes up a course, which lands only at its next step heard, on what it was aimed at meanwhile.
    const bool nothingToDo = std::isnan(step) && !mResumesACourse;
    if (std::isnan(step))
        step = 0.0f;
    signal(fadingOut ? 2 : 1);
    if (auto d = mDelegate.lock())
        d->setSoundPlayerVolume(mStartLevel);
    double level = mStartLevel;
    float stepsTaken = 0.0f;
    const auto remember = [&](bool done) {
        mPast[mPastCount++ % kPastSteps] = {std::chrono::steady_clock::now(), stepsTaken, done};
    };
    remember(false);
    int due = 1;
    // Its last step taken already (a course taken up with nothing left but its landing, or one rewound to
    // its last step): it lands at its next step heard.
    bool landsNext = false;
    if (mResumesACourse) {
        landsNext = steps <= 0.0f;
        due = sleepOneStep();
    }
    for (bool ended = false; !ended;) {
        bool reachedItsEnd = false;
        while (!nothingToDo && !mCancelled.load()) {
            auto d = mDelegate.lock();
            if (!d)
                break;
            if (mRewindPending.load()) {
                // Back to where the output last took audio: what came after was never heard.
                std::chrono::steady_clock::time_point since;
                {
                    std::lock_guard lock(mLandingMutex);
                    mRewindPending.store(false);
                    since = mRewindSince;
                    level = mRewindLevel;
                }
                const Past past = pastAt(since);
                stepsTaken = std::min(stepsTaken, past.stepsTaken);
                landsNext = past.done;
                step = static_cast<float>((aimedAt - level) / std::max(1.0f, steps - stepsTaken));
                if (const bool out = level >= aimedAt; out != fadingOut) {
                    fadingOut = out;
                    signal(fadingOut ? 2 : 1);
                }
                d->setSoundPlayerVolume(static_cast<float>(level));
                remember(false);
            }
            const int status = d->currentPlaybackStatus();
            if (status == 0 || status == 3)
                break;
            if (status == 1) {
                // Paused, or held by an outage of its output.
                d.reset();
                sleepOneStep();
                mNextStep = {}; // the time held is no time of the fade's
                continue;
            }
            if (status != 2)
                continue;
            if (landsNext) {
                reachedItsEnd = true;
                break;
            }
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
            const float taking =
                std::max(1.0f, std::min(static_cast<float>(due), std::ceil(steps - stepsTaken)));
            level += static_cast<double>(step) * taking;
            stepsTaken += taking;
            // At its end level, or at its last step whatever the float steps added up to.
            const bool done = (fadingOut ? aimedAt >= level : level >= aimedAt) || stepsTaken >= steps;
            if (!done) {
                level = std::max(0.0, level);
                d->setSoundPlayerVolume(static_cast<float>(level));
            }
            remember(done);
            d.reset();
            due = sleepOneStep();
            if (done) {
                reachedItsEnd = true;
                break;
            }
        }
        std::lock_guard lock(mLandingMutex);
        // An outage that began before its last steps, noticed meanwhile: those steps go again.
        if (reachedItsEnd && mRewindPending.load() && !mCancelled.load())
            continue;
        mLanded = true;
        mLandedAt = std::chrono::steady_clock::now();
        mStepsAtLanding = steps;
        if (auto d = mDelegate.lock())
            d->landSoundPlayerVolume(mEndLevel.load());
        ended = true;
    }
    signal(0);
    mExecuting.store(false);
    mFinished.store(true);
}
