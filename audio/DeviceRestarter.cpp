#include "DeviceRestarter.h"

#include "platform/audio/AudioTypes.h"

#include <utility>

namespace {
std::atomic<int> gIntervalMilliseconds{DeviceRestarter::kRestartIntervalSeconds * 1000};
} // namespace

DeviceRestarter::DeviceRestarter(Handler handler)
    : mHandler(std::move(handler)), mInterval(gIntervalMilliseconds.load()) {
    mLifetime = std::make_shared<DeviceRestarter*>(this);
    std::weak_ptr<DeviceRestarter*> lifetime = mLifetime;
    mFailedSignal = std::make_unique<platform::RealtimeSignal>([lifetime] {
        if (auto self = lifetime.lock())
            (*self)->handleFailure();
    });
    mBackSignal = std::make_unique<platform::RealtimeSignal>([lifetime] {
        if (auto self = lifetime.lock())
            (*self)->handleBack();
    });
    mFlowingSignal = std::make_unique<platform::RealtimeSignal>([lifetime] {
        if (auto self = lifetime.lock())
            (*self)->handleFlowing();
    });
    mTimer.setSingleShot(true);
    QObject::connect(&mTimer, &QTimer::timeout, [this] { attemptOnSchedule(); });
}

DeviceRestarter::~DeviceRestarter() {
    mLifetime.reset();
    mTimer.stop();
}

void DeviceRestarter::setIntervalForTesting(std::chrono::milliseconds interval) {
    gIntervalMilliseconds.store(static_cast<int>(interval.count()));
}

void DeviceRestarter::deviceStarted(double sampleRate) {
    mState = State::Up;
    mSampleRate = sampleRate > 0 ? sampleRate : 48000.0;
    mAttemptsMade = 0;
    mTimer.stop();
    mCounting.store(false);
}

void DeviceRestarter::deviceDidNotStart(int status, double sampleRate) {
    mSampleRate = sampleRate > 0 ? sampleRate : 48000.0;
    mAttemptsMade = 0;
    // Refused for a stream of its own that a stall still holds: it is tried once the device lets it go.
    const bool held = status == platform::kAudioDeviceHeldError;
    mState = held ? State::Held : State::Failed;
    mLastStatus = held ? kStalledStatus : status;
    mCounting.store(false);
    mHandler.failed(status, true);
    scheduleNext();
}

void DeviceRestarter::reset() {
    mState = State::Idle;
    mTimer.stop();
    mCounting.store(false);
}

void DeviceRestarter::deviceFailed(int status) {
    mFailureStatus.store(status, std::memory_order_relaxed);
    mFailedSignal->raise();
}

void DeviceRestarter::framesMoved(uint32_t frames) {
    if (!mCounting.load(std::memory_order_acquire))
        return;
    if (frames > 0 && !mFramesSeen.exchange(true, std::memory_order_relaxed))
        mFlowingSignal->raise();
    if (mFramesMoved.fetch_add(frames, std::memory_order_relaxed) + frames >=
        mFramesToBeBack.load(std::memory_order_relaxed)) {
        mCounting.store(false, std::memory_order_relaxed);
        mBackSignal->raise();
    }
}

void DeviceRestarter::handleFailure() {
    if ((mState != State::Up && mState != State::Returning) || !mHandler.isDown())
        return;
    fail(mFailureStatus.load(std::memory_order_relaxed));
}

void DeviceRestarter::fail(int status) {
    const bool first = mState == State::Up;
    mState = State::Failed;
    mLastStatus = status;
    mCounting.store(false);
    mHandler.failed(status, first);
    // The first attempt comes at once: a device that only paused takes audio again as soon as it can. So
    // does one after a trial during which the device list changed: the change may be the device coming back.
    if (first || std::exchange(mChangedOnTrial, false))
        attemptNow();
    else
        scheduleNext();
}

void DeviceRestarter::scheduleNext() {
    if (mState == State::Idle || mState == State::Up || mState == State::Returning || mTimer.isActive())
        return;
    // A device that waits (not listed, or holding its stream) is told when it may be back; the slow pace
    // only stands in for a word that never comes.
    const bool slow = mAttemptsMade >= kRestartAttempts || mState != State::Failed;
    mTimer.start(slow ? mInterval * (kSlowRestartIntervalSeconds / kRestartIntervalSeconds) : mInterval);
}

void DeviceRestarter::attemptOnSchedule() {
    attemptNow();
}

void DeviceRestarter::devicesChanged() {
    // A device that was refused for its held stream, or not listed, is tried now; so is one between
    // attempts, since it may be back.
    if (mState == State::Failed || mState == State::Unlisted || mState == State::Held)
        attemptNow();
    else if (mState == State::Returning)
        mChangedOnTrial = true; // its failure may not have been told yet
}

void DeviceRestarter::attemptNow() {
    if (mState != State::Failed && mState != State::Unlisted && mState != State::Held)
        return;
    mTimer.stop();
    mChangedOnTrial = false;
    const bool afterStall = mLastStatus == kStalledStatus;
    // Counting starts before the device does, so that its first cycles count too.
    mFramesMoved.store(0, std::memory_order_relaxed);
    mFramesSeen.store(false, std::memory_order_relaxed);
    mFlowing = false;
    mFramesToBeBack.store(static_cast<uint64_t>(mSampleRate * kSecondsToBeBack), std::memory_order_relaxed);
    mCounting.store(true, std::memory_order_release);
    const Attempt result = mHandler.attempt(afterStall);
    if (result == Attempt::Started || result == Attempt::Failed)
        if (++mAttemptsMade == kRestartAttempts)
            mHandler.slowedDown();
    if (result == Attempt::Started) {
        mState = State::Returning;
        return;
    }
    mCounting.store(false);
    mState = result == Attempt::Unlisted ? State::Unlisted // waits for the device list
             : result == Attempt::Held   ? State::Held     // waits for the device to let its stream go
                                         : State::Failed;
    scheduleNext();
}

void DeviceRestarter::handleFlowing() {
    // A word from an earlier trial finds this one's frames unseen.
    if (mState != State::Returning || mFlowing || !mFramesSeen.load(std::memory_order_relaxed))
        return;
    mFlowing = true;
    if (mHandler.flowing)
        mHandler.flowing();
}

void DeviceRestarter::handleBack() {
    if (mState != State::Returning)
        return;
    mState = State::Up;
    mAttemptsMade = 0;
    mChangedOnTrial = false;
    mHandler.back();
}
