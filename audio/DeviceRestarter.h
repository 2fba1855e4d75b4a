// Brings one failed device of an output back (its output device or its microphone), for as long as the
// device is listed: at once after the failure, then every few seconds and, after a while, at a slower pace;
// at once whenever the device list changes or a stalled stream of the device is let go, that is as soon as
// the device takes audio again. An attempt that cannot be made (the device is not listed, or it still holds
// a stream or an open that stalled) is no attempt: it waits for the device instead. A device on trial is heard again once
// it moves audio, and counts as back only once it has moved about a second of it; a new failure before that
// goes on at the pace the attempts had reached.
// Main thread, except deviceFailed() and framesMoved(), which the device's I/O thread calls (they neither
// lock nor allocate).
#pragma once

#include "platform/audio/RealtimeSignal.h"

#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class DeviceRestarter {
public:
    static constexpr int kRestartIntervalSeconds = 3;
    // Attempts at that pace; then one every kSlowRestartIntervalSeconds.
    static constexpr int kRestartAttempts = 40;
    static constexpr int kSlowRestartIntervalSeconds = 30;
    static constexpr double kSecondsToBeBack = 1.0;
    // The status of a device that held its stream in a write or a read: it took no audio for a while.
    static constexpr int kStalledStatus = -ETIMEDOUT;

    enum class Attempt {
        Started,  // on its way back
        Failed,   // tried, and it did not start
        Unlisted, // not tried: the device is not listed
        Held,     // not tried: the device still holds the stream that stalled
    };
    // Where the device stands, for what is shown.
    enum class State { Idle, Up, Failed, Unlisted, Held, Returning };

    struct Handler {
        // Whether the device is really down: neither torn down nor started again meanwhile.
        std::function<bool()> isDown;
        // Tries to start the device again. afterStall: the device failed by holding its stream, and has
        // let it go since (else it would be held), so it takes audio again.
        std::function<Attempt(bool afterStall)> attempt;
        // The device stopped; first is false while it was coming back (no second line for that).
        std::function<void(int status, bool first)> failed;
        // It has moved a second of audio since it started again.
        std::function<void()> back;
        // The attempts go on at the slower pace from now on.
        std::function<void()> slowedDown;
        // On trial, it has moved its first audio (optional).
        std::function<void()> flowing = {};
    };

    explicit DeviceRestarter(Handler handler);
    ~DeviceRestarter();
    DeviceRestarter(const DeviceRestarter&) = delete;
    DeviceRestarter& operator=(const DeviceRestarter&) = delete;

    // The device was started (by its owner): it is up, with the full pace for its next failure.
    void deviceStarted(double sampleRate);
    // The owner's start failed: the device is down as if it had failed while playing.
    void deviceDidNotStart(int status, double sampleRate);
    // Torn down: nothing pending is acted on and nothing is tried.
    void reset();
    // The device list changed, or a device let go of a stream it held: a device that waits may be back.
    void devicesChanged();
    // From the failure until the device is back.
    bool hasFailed() const { return mState != State::Idle && mState != State::Up; }
    // On trial, and moving audio: what it plays (or records) is heard again.
    bool isFlowing() const { return mState == State::Returning && mFlowing; }
    State state() const { return mState; }

    // I/O thread.
    void deviceFailed(int status);
    void framesMoved(uint32_t frames);

    // Tests: the pause between attempts of restarters made from now on (the slow pace scales with it).
    static void setIntervalForTesting(std::chrono::milliseconds interval);

private:
    void handleFailure();
    void fail(int status);
    void handleBack();
    void handleFlowing();
    void attemptOnSchedule();
    void attemptNow();
    void scheduleNext();

    Handler mHandler;
    State mState = State::Idle;
    double mSampleRate = 48000.0;
    int mLastStatus = 0;
    int mAttemptsMade = 0;
    bool mChangedOnTrial = false;
    bool mFlowing = false;
    QTimer mTimer;
    std::chrono::milliseconds mInterval;
    std::atomic<int> mFailureStatus{0};
    std::atomic<bool> mCounting{false};
    std::atomic<uint64_t> mFramesMoved{0};
    std::atomic<uint64_t> mFramesToBeBack{0};
    std::atomic<bool> mFramesSeen{false}; // on this trial
    // Queued main-thread work holds this weakly, so that it does nothing once the restarter is gone.
    std::shared_ptr<DeviceRestarter*> mLifetime;
    std::unique_ptr<platform::RealtimeSignal> mFailedSignal;
    std::unique_ptr<platform::RealtimeSignal> mBackSignal;
    std::unique_ptr<platform::RealtimeSignal> mFlowingSignal;
};
