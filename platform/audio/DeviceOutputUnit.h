// The graph's head: bound to an output device, it pulls its input (the mix) once per device cycle on the
// device's I/O thread, calls the render notifications before and after, and spreads the mix over the device
// channels through the channel map. Configuration on the main thread.
#pragma once

#include "AudioUnit.h"
#include "DeviceUnitIOHandler.h"

#include <memory>

namespace platform {

class DeviceOutputUnit : public AudioUnit, private DeviceUnitIOHandler {
public:
    static constexpr uint32_t kMaxRenderNotifications = 4;

    DeviceOutputUnit();
    ~DeviceOutputUnit() override;

    // A running unit moves to the new device at once.
    int setCurrentDevice(uint32_t deviceID);
    uint32_t currentDevice() const { return mDeviceID; }
    // Indexed by device channel: the mix channel it plays, or -1 for silence. Entries past the device's
    // channel count are ignored.
    int setChannelMap(const std::vector<int32_t>& map);
    std::vector<int32_t> channelMap() const { return mChannelMap; }
    // 1: render time stamps start at 0 at each start; 0: they continue the device clock.
    int setStartTimestampsAtZero(bool atZero);
    int setBufferFrameSize(uint32_t frames);
    // The device side: its channel count and rate (output scope, element 0 as the device sees it).
    int getDeviceFormat(StreamFormat& format) const;
    // The global scope is what the unit plays: the mix at the graph's rate, on the device's channels.
    int getStreamFormat(AudioUnitScope scope, uint32_t element, StreamFormat& format) const override;

    // Render notifications run on the I/O thread with kAudioRenderPreRender and kAudioRenderPostRender; after
    // the render, data is the two-channel mix (before the channel map). Add or remove only while stopped.
    int addRenderNotify(AudioRenderCallback callback, void* context);
    int removeRenderNotify(AudioRenderCallback callback, void* context);

    // While held, the device is given silence and nothing before the unit is rendered, so that what plays
    // does not move (a device tried again after a failure, until it has shown that it takes audio); the
    // render notifications still run, with kAudioRenderGraphHeld added. Any thread.
    void setHeld(bool held) { mHeld.store(held, std::memory_order_release); }
    bool isHeld() const { return mHeld.load(std::memory_order_acquire); }

    int start();
    int stop();
    // False too once the device has failed; a start opens it again.
    bool isRunning() const;
    using DeviceUnitIOHandler::DeviceFailedCallback;
    using DeviceUnitIOHandler::setDeviceFailedCallback;
    // The device clock, from any thread.
    int getCurrentDeviceTime(AudioTimeStamp& timeStamp) const;

protected:
    int doInitialize() override;
    void doUninitialize() override;
    int renderBus(uint32_t*, const AudioTimeStamp&, uint32_t, uint32_t, AudioBufferList&) override {
        return kAudioUnimplementedError;
    }

private:
    void renderDeviceOutput(const AudioTimeStamp& timeStamp, uint32_t frames, float* const* channels,
                            uint32_t channelCount) override;
    void renderSlice(const AudioTimeStamp& timeStamp, uint32_t frames, float* const* channels,
                     uint32_t channelCount, uint32_t offset);
    int openStream();

    uint32_t mDeviceID = 0;
    AudioDeviceDescription mDevice;
    std::unique_ptr<AudioDeviceStream> mStream;
    std::vector<int32_t> mChannelMap;
    std::atomic<int32_t> mRenderMap[kAudioMaxChannels];
    std::atomic<bool> mHasChannelMap{false};
    std::atomic<bool> mHeld{false};
    bool mStartAtZero = true;
    uint32_t mBufferFrames = 0;
    double mFirstSampleTime = -1.0;
    struct Notify {
        AudioRenderCallback callback = nullptr;
        void* context = nullptr;
    };
    Notify mNotifications[kMaxRenderNotifications];
    std::atomic<uint32_t> mNotificationCount{0};
    std::vector<float> mMixStorage;
    AudioBufferList mMix;
};

} // namespace platform
