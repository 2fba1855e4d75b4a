#include "AudioDeviceBackend.h"

#include <chrono>

namespace platform {

uint64_t audioHostTimeNow() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

int AudioDeviceStream::currentTime(AudioTimeStamp& timeStamp) const {
    if (!mClockValid.load(std::memory_order_acquire))
        return kAudioDeviceUnavailableError;
    timeStamp.sampleTime = mClockSampleTime.load(std::memory_order_relaxed);
    timeStamp.rateScalar = mClockRateScalar.load(std::memory_order_relaxed);
    timeStamp.hostTime = mClockHostTime.load(std::memory_order_relaxed);
    timeStamp.flags =
        kAudioTimeStampSampleTimeValid | kAudioTimeStampRateScalarValid | kAudioTimeStampHostTimeValid;
    return 0;
}

int AudioDeviceStream::stopIfOpen(AudioDeviceStream* stream) {
    if (stream)
        stream->stop();
    return 0;
}

bool AudioDeviceStream::isOpenAndRunning(const AudioDeviceStream* stream) {
    return stream && stream->isRunning();
}

int AudioDeviceStream::runningTime(const AudioDeviceStream* stream, AudioTimeStamp& timeStamp) {
    if (!isOpenAndRunning(stream))
        return kAudioDeviceUnavailableError;
    return stream->currentTime(timeStamp);
}

void AudioDeviceStream::dropIfFailed(std::unique_ptr<AudioDeviceStream>& stream) {
    if (!stream || !stream->hasFailed())
        return;
    stream->stop();
    stream.reset();
}

void AudioDeviceStream::reportFailure(AudioDeviceIOHandler* handler, int status) {
    if (mFailed.exchange(true))
        return;
    if (handler)
        handler->deviceStreamFailed(status);
}

void AudioDeviceStream::publishTime(double sampleTime, double rateScalar) {
    mClockSampleTime.store(sampleTime, std::memory_order_relaxed);
    mClockRateScalar.store(rateScalar, std::memory_order_relaxed);
    mClockHostTime.store(audioHostTimeNow(), std::memory_order_relaxed);
    mClockValid.store(true, std::memory_order_release);
}

void AudioDeviceStream::resetTime() {
    mClockValid.store(false, std::memory_order_release);
}

void AudioDeviceBackend::setDevicesChangedCallback(std::function<void()> callback) {
    std::lock_guard lock(mCallbackMutex);
    mDevicesChanged = std::move(callback);
}

void AudioDeviceBackend::notifyDevicesChanged() {
    std::function<void()> callback;
    {
        std::lock_guard lock(mCallbackMutex);
        callback = mDevicesChanged;
    }
    if (callback)
        callback();
}

} // namespace platform
