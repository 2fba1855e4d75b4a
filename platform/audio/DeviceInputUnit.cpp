#include "DeviceInputUnit.h"

#include "AudioSystem.h"
#include "RealtimeAllocationCounter.h"

#include <algorithm>
#include <cstring>

namespace platform {

DeviceInputUnit::DeviceInputUnit() : AudioUnit(AudioUnitKind::DeviceInput) {
    for (uint32_t i = 0; i < kAudioMaxChannels; ++i)
        mMap[i].store(i < 2 ? int32_t(i) : -1);
    mInputFormats.clear();
    mInputFormatExplicit.clear();
}

DeviceInputUnit::~DeviceInputUnit() {
    stop();
    mStream.reset();
}

int DeviceInputUnit::enableIO(AudioUnitScope scope, uint32_t element, bool enable) {
    if (int s = checkFault("EnableIO"))
        return s;
    if (scope == AudioUnitScope::Input && element == 1)
        mInputEnabled = enable;
    else if (scope == AudioUnitScope::Output && element == 0)
        mOutputEnabled = enable;
    else
        return kAudioInvalidElementError;
    return 0;
}

int DeviceInputUnit::setCurrentDevice(uint32_t deviceID) {
    if (int s = checkFault("SetCurrentDevice"))
        return s;
    AudioDeviceDescription description;
    if (!AudioSystem::shared().deviceDescription(deviceID, description) || description.inputChannels == 0)
        return kAudioDeviceUnavailableError;
    const bool wasRunning = isRunning();
    if (mStream) {
        mStream->stop();
        mStream.reset();
    }
    mDeviceID = deviceID;
    mDevice = description;
    mClientFormat.sampleRate = description.sampleRate;
    mClientFormat.channelsPerFrame = std::min<uint32_t>(2, description.inputChannels);
    if (wasRunning)
        return start();
    return 0;
}

int DeviceInputUnit::setChannelMap(const std::vector<int32_t>& map) {
    if (int s = checkFault("SetChannelMap"))
        return s;
    for (uint32_t i = 0; i < kAudioMaxChannels; ++i) {
        int32_t v = i < map.size() ? map[i] : -1;
        if (v >= static_cast<int32_t>(mDevice.inputChannels))
            v = -1;
        mMap[i].store(v, std::memory_order_relaxed);
    }
    return 0;
}

int DeviceInputUnit::setBufferFrameSize(uint32_t frames) {
    if (int s = checkFault("SetBufferFrameSize"))
        return s;
    if (frames < 16 || frames > 8192)
        return kAudioParamError;
    mBufferFrames = frames;
    return 0;
}

int DeviceInputUnit::setInputCallback(AudioRenderCallback callback, void* context) {
    if (int s = checkFault("SetInputCallback"))
        return s;
    mCallback = callback;
    mCallbackContext = context;
    return 0;
}

int DeviceInputUnit::setStreamFormat(AudioUnitScope scope, uint32_t element, const StreamFormat& format) {
    if (int s = checkFault("SetStreamFormat"))
        return s;
    if (scope != AudioUnitScope::Output || element != 1)
        return kAudioInvalidPropertyError; // the device side is the device's own
    if (format.channelsPerFrame == 0 || format.channelsPerFrame > 2 || format.interleaved)
        return kAudioFormatNotSupportedError;
    if (mDeviceID != 0 && std::abs(format.sampleRate - mDevice.sampleRate) > 0.5)
        return kAudioFormatNotSupportedError;
    mClientFormat = format;
    return 0;
}

int DeviceInputUnit::getStreamFormat(AudioUnitScope scope, uint32_t element, StreamFormat& format) const {
    if (int s = checkFault("GetStreamFormat"))
        return s;
    if (element != 1)
        return kAudioInvalidElementError;
    if (scope == AudioUnitScope::Input) {
        if (mDeviceID == 0)
            return kAudioDeviceUnavailableError;
        format = StreamFormat{};
        format.sampleRate = mDevice.sampleRate;
        format.channelsPerFrame = mDevice.inputChannels;
        return 0;
    }
    format = mClientFormat;
    return 0;
}

int DeviceInputUnit::start() {
    if (int s = checkFault("Start"))
        return s;
    if (!mInputEnabled || mDeviceID == 0)
        return kAudioNoConnectionError;
    if (isRunning())
        return 0;
    AudioDeviceStream::dropIfFailed(mStream);
    if (!mStream)
        if (int s = AudioSystem::shared().openStream(mDeviceID, AudioDirection::Input, mBufferFrames, this,
                                                     mStream))
            return s;
    return mStream->start();
}

int DeviceInputUnit::stop() {
    return AudioDeviceStream::stopIfOpen(mStream.get());
}

bool DeviceInputUnit::isRunning() const {
    return AudioDeviceStream::isOpenAndRunning(mStream.get());
}

int DeviceInputUnit::getCurrentDeviceTime(AudioTimeStamp& timeStamp) const {
    return AudioDeviceStream::runningTime(mStream.get(), timeStamp);
}

void DeviceInputUnit::doUninitialize() {
    stop();
    mStream.reset();
}

void DeviceInputUnit::deviceInputAvailable(const AudioTimeStamp& timeStamp, uint32_t frames,
                                           const float* const* channels, uint32_t channelCount) {
    RealtimeAllocationCounter::RealtimeScope scope;
    if (!mCallback)
        return;
    mBlock = channels;
    mBlockFrames = frames;
    mBlockChannels = channelCount;
    uint32_t flags = 0;
    mCallback(mCallbackContext, &flags, &timeStamp, 1, frames, nullptr);
    mBlock = nullptr;
}

int DeviceInputUnit::renderBus(uint32_t*, const AudioTimeStamp&, uint32_t, uint32_t frames,
                               AudioBufferList& data) {
    if (!mBlock)
        return kAudioNoConnectionError;
    if (frames > mBlockFrames)
        return kAudioTooManyFramesToProcessError;
    const uint32_t buffers = std::min(data.numberBuffers, kAudioMaxChannels);
    for (uint32_t c = 0; c < buffers; ++c) {
        const int32_t source = mMap[c].load(std::memory_order_relaxed);
        float* out = data.buffers[c].samples();
        if (source >= 0 && static_cast<uint32_t>(source) < mBlockChannels)
            std::memcpy(out, mBlock[source], frames * sizeof(float));
        else
            std::memset(out, 0, frames * sizeof(float));
        data.buffers[c].dataByteSize = frames * sizeof(float);
    }
    return 0;
}

} // namespace platform
