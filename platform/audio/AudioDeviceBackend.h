// One kind of audio device (ALSA, virtual) behind one interface: enumeration, default devices, streams and a
// device-list change callback. Enumeration and opening run on the main thread, and a back end never lets a
// device hold them longer than a stall; stream callbacks run on the stream's own I/O thread; the change
// callback may come from any thread.
#pragma once

#include "AudioTypes.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

struct AudioDeviceDescription {
    QString uniqueID;
    QString name;
    uint32_t inputChannels = 0;
    uint32_t outputChannels = 0;
    double sampleRate = 48000.0;
    uint32_t bufferFrames = 512;
    uint32_t inputSafetyOffset = 0;
    uint32_t outputSafetyOffset = 0;
};

enum class AudioDirection { Input, Output };

// Implemented by the device units; called on the stream's I/O thread, which must not block.
class AudioDeviceIOHandler {
public:
    virtual ~AudioDeviceIOHandler() = default;
    virtual void renderDeviceOutput(const AudioTimeStamp& timeStamp, uint32_t frames, float* const* channels,
                                    uint32_t channelCount) {
        (void)timeStamp, (void)frames, (void)channels, (void)channelCount;
    }
    virtual void deviceInputAvailable(const AudioTimeStamp& timeStamp, uint32_t frames,
                                      const float* const* channels, uint32_t channelCount) {
        (void)timeStamp, (void)frames, (void)channels, (void)channelCount;
    }
    // The device failed and could not be recovered: the stream has stopped calling. Called once, on the I/O
    // thread as it ends (outside its real-time work); it may queue work but must not block.
    virtual void deviceStreamFailed(int status) { (void)status; }
};

// An open stream on one side of one device. start/stop on the main thread; stop returns once no callback
// runs any more. currentTime is lock-free and may be called from any thread. A stream whose device failed
// is not running; stop, or a new start, ends its thread.
class AudioDeviceStream {
public:
    virtual ~AudioDeviceStream() = default;
    virtual int start() = 0;
    virtual int stop() = 0;
    virtual bool isRunning() const = 0;
    virtual double sampleRate() const = 0;
    virtual uint32_t channelCount() const = 0;
    virtual uint32_t bufferFrames() const = 0;

    // The device clock: sample time of the next frame to be processed and the measured rate scalar.
    int currentTime(AudioTimeStamp& timeStamp) const;

    // For units whose stream is opened on first start: none counts as stopped.
    static int stopIfOpen(AudioDeviceStream* stream);
    static bool isOpenAndRunning(const AudioDeviceStream* stream);
    static int runningTime(const AudioDeviceStream* stream, AudioTimeStamp& timeStamp);
    // A failed stream is let go (its thread ended): the device went away and may be back under the same
    // name, so it is opened afresh.
    static void dropIfFailed(std::unique_ptr<AudioDeviceStream>& stream);

    bool hasFailed() const { return mFailed.load(); }

protected:
    void publishTime(double sampleTime, double rateScalar);
    void resetTime();
    // I/O thread: marks the stream failed and tells the handler.
    void reportFailure(AudioDeviceIOHandler* handler, int status);
    void clearFailure() { mFailed.store(false); }

private:
    std::atomic<double> mClockSampleTime{0.0};
    std::atomic<double> mClockRateScalar{1.0};
    std::atomic<uint64_t> mClockHostTime{0};
    std::atomic<bool> mClockValid{false};
    std::atomic<bool> mFailed{false};
};

class AudioDeviceBackend {
public:
    virtual ~AudioDeviceBackend() = default;
    virtual QString backendName() const = 0;
    virtual QList<AudioDeviceDescription> devices() = 0;
    // "" when the back end has no default of its own.
    virtual QString defaultOutputDeviceUniqueID() = 0;
    virtual QString defaultInputDeviceUniqueID() = 0;
    virtual int openStream(const QString& uniqueID, AudioDirection direction, uint32_t bufferFrames,
                           AudioDeviceIOHandler* handler, std::unique_ptr<AudioDeviceStream>& stream) = 0;

    void setDevicesChangedCallback(std::function<void()> callback);

protected:
    void notifyDevicesChanged();

private:
    std::mutex mCallbackMutex;
    std::function<void()> mDevicesChanged;
};

uint64_t audioHostTimeNow();

} // namespace platform
