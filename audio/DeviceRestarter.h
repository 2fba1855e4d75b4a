// Brings one failed device of an output back (its output device or its microphone): it tries again every
// few seconds, a bounded number of times, and at once whenever the device list changes. A device counts as
// back only once it has moved about a second of audio; a new failure before that goes on counting the same
// attempts, so that a device that opens and fails again at once runs out of them. Main thread, except
// deviceFailed() and framesMoved(), which the device's I/O thread calls (they neither lock nor allocate).
#pragma once

#include "platform/audio/RealtimeSignal.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class DeviceRestarter {
public:
    static constexpr int kRestartIntervalSeconds = 3;
    static constexpr int kRestartAttempts = 40;
    static constexpr double kSecondsToBeBack = 1.0;

    struct Handler {
        // Whether the device is really down: neither torn down nor started again meanwhile.
        std::function<bool()> isDown;
        // Tries to start the device again; true when it started.
        std::function<bool()> attempt;
        // The device stopped; first is false while it was coming back (no second line for that).
        std::function<void(int status, bool first)> failed;
        // It has moved a second of audio since it started again.
        std::function<void()> back;
        // The last attempt of the schedule failed: only a change of the device list tries again.
        std::function<void()> gaveUp;
    };

    explicit DeviceRestarter(Handler handler);
    ~DeviceRestarter();
    DeviceRestarter(const DeviceRestarter&) = delete;
    DeviceRestarter& operator=(const DeviceRestarter&) = delete;

    // The device was started (by its owner): it is up, with a full set of attempts for its next failure.
    void deviceStarted(double sampleRate);
    // Torn down: nothing pending is acted on and nothing is tried.
    void reset();
    void devicesChanged();
    // From the failure until the device is back.
    bool hasFailed() const { return mState == State::Failed || mState == State::Returning; }

    // I/O thread.
    void deviceFailed(int status);
    void framesMoved(uint32_t frames);

    // Tests: the pause between attempts of restarters made from now on.
    static void setIntervalForTesting(std::chrono::milliseconds interval);

private:
    enum class State { Idle, Up, Failed, Returning };
    void handleFailure();
    void handleBack();
    void attemptOnSchedule();
    void attemptNow();
    void failedAgain();

    Handler mHandler;
    State mState = State::Idle;
    double mSampleRate = 48000.0;
    int mAttemptsLeft = kRestartAttempts;
    bool mGaveUp = false;
    QTimer mTimer;
    std::atomic<int> mFailureStatus{0};
    std::atomic<bool> mCounting{false};
    std::atomic<uint64_t> mFramesMoved{0};
    std::atomic<uint64_t> mFramesToBeBack{0};
    // Queued main-thread work holds this weakly, so that it does nothing once the restarter is gone.
    std::shared_ptr<DeviceRestarter*> mLifetime;
    std::unique_ptr<platform::RealtimeSignal> mFailedSignal;
    std::unique_ptr<platform::RealtimeSignal> mBackSignal;
};
