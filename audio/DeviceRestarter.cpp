#include "DeviceRestarter.h"

namespace {
std::atomic<int> gIntervalMilliseconds{DeviceRestarter::kRestartIntervalSeconds * 1000};
} // namespace

DeviceRestarter::DeviceRestarter(Handler handler) : mHandler(std::move(handler)) {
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
    mTimer.setInterval(gIntervalMilliseconds.load());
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
    mAttemptsLeft = kRestartAttempts;
    mGaveUp = false;
    mTimer.stop();
    mCounting.store(false);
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
    if (mFramesMoved.fetch_add(frames, std::memory_order_relaxed) + frames >=
        mFramesToBeBack.load(std::memory_order_relaxed)) {
        mCounting.store(false, std::memory_order_relaxed);
        mBackSignal->raise();
    }
}

void DeviceRestarter::handleFailure() {
    if (mState == State::Idle || mState == State::Failed || !mHandler.isDown())
        return;
    const bool first = mState == State::Up;
    mState = State::Failed;
    mCounting.store(false);
    if (first) {
        mAttemptsLeft = kRestartAttempts;
        mGaveUp = false;
    }
    mHandler.failed(mFailureStatus.load(std::memory_order_relaxed), first);
    failedAgain();
}

void DeviceRestarter::failedAgain() {
    if (mAttemptsLeft > 0) {
        if (!mTimer.isActive())
            mTimer.start();
        return;
    }
    mTimer.stop();
    if (!mGaveUp) {
        mGaveUp = true;
        mHandler.gaveUp();
    }
}

void DeviceRestarter::attemptOnSchedule() {
    --mAttemptsLeft;
    attemptNow();
}

void DeviceRestarter::devicesChanged() {
    attemptNow();
}

void DeviceRestarter::attemptNow() {
    if (mState != State::Failed)
        return;
    // Counting starts before the device does, so that its first cycles count too.
    mFramesMoved.store(0, std::memory_order_relaxed);
    mFramesToBeBack.store(static_cast<uint64_t>(mSampleRate * kSecondsToBeBack), std::memory_order_relaxed);
    mCounting.store(true, std::memory_order_release);
    if (mHandler.attempt()) {
        mState = State::Returning;
        mTimer.stop();
        return;
    }
    mCounting.store(false);
    failedAgain();
}

void DeviceRestarter::handleBack() {
    if (mState != State::Returning)
        return;
    mState = State::Up;
    mAttemptsLeft = kRestartAttempts;
    mGaveUp = false;
    mHandler.back();
}
