// Device input (the microphone): bound to an input device, it calls its input callback on the device's
// I/O thread for every captured block; inside the callback render() copies the block, through the channel
// map, into the caller's buffers. Configuration on the main thread.
#pragma once

#include "AudioUnit.h"
#include "DeviceUnitIOHandler.h"

namespace platform {

class DeviceInputUnit : public AudioUnit, private DeviceUnitIOHandler {
public:
    DeviceInputUnit();
    ~DeviceInputUnit() override;

    // Input on element 1 and output on element 0; only input is ever done.
    int enableIO(AudioUnitScope scope, uint32_t element, bool enable);
    int setCurrentDevice(uint32_t deviceID);
    uint32_t currentDevice() const { return mDeviceID; }
    // Indexed by client channel: the device input channel it takes (-1: silence).
    int setChannelMap(const std::vector<int32_t>& map);
    int setBufferFrameSize(uint32_t frames);
    int setInputCallback(AudioRenderCallback callback, void* context);
    // Input scope element 1 is the device's format; output scope element 1 the client format (at most 2
    // channels, at the device's rate).
    int setStreamFormat(AudioUnitScope scope, uint32_t element, const StreamFormat& format) override;
    int getStreamFormat(AudioUnitScope scope, uint32_t element, StreamFormat& format) const override;

    // A start after the device failed opens it afresh.
    int start();
    int stop();
    // False too once the device has failed.
    bool isRunning() const;
    using DeviceUnitIOHandler::DeviceFailedCallback;
    using DeviceUnitIOHandler::setDeviceFailedCallback;
    int getCurrentDeviceTime(AudioTimeStamp& timeStamp) const;

protected:
    void doUninitialize() override;
    // Only inside the input callback: copies the current block.
    int renderBus(uint32_t* actionFlags, const AudioTimeStamp& timeStamp, uint32_t outputBus, uint32_t frames,
                  AudioBufferList& data) override;

private:
    void deviceInputAvailable(const AudioTimeStamp& timeStamp, uint32_t frames, const float* const* channels,
                              uint32_t channelCount) override;

    uint32_t mDeviceID = 0;
    AudioDeviceDescription mDevice;
    std::unique_ptr<AudioDeviceStream> mStream;
    bool mInputEnabled = false;
    bool mOutputEnabled = true;
    std::atomic<int32_t> mMap[kAudioMaxChannels];
    StreamFormat mClientFormat;
    uint32_t mBufferFrames = 0;
    AudioRenderCallback mCallback = nullptr;
    void* mCallbackContext = nullptr;
    const float* const* mBlock = nullptr;
    uint32_t mBlockFrames = 0;
    uint32_t mBlockChannels = 0;
};

} // namespace platform
