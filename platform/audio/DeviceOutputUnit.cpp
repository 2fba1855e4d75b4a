#include "DeviceOutputUnit.h"

#include "AudioSystem.h"
#include "RealtimeAllocationCounter.h"

#include <algorithm>
#include <cstring>

namespace platform {

DeviceOutputUnit::DeviceOutputUnit() : AudioUnit(AudioUnitKind::DeviceOutput) {
    for (auto& m : mRenderMap)
        m.store(-1);
}

DeviceOutputUnit::~DeviceOutputUnit() {
    stop();
    mStream.reset();
}

int DeviceOutputUnit::setCurrentDevice(uint32_t deviceID) {
    if (int s = checkFault("SetCurrentDevice"))
        return s;
    AudioDeviceDescription description;
    if (!AudioSystem::shared().deviceDescription(deviceID, description) || description.outputChannels == 0)
        return kAudioDeviceUnavailableError;
    const bool wasRunning = isRunning();
    if (mStream) {
        mStream->stop();
        mStream.reset();
    }
    mDeviceID = deviceID;
    mDevice = description;
    // The device may open at another rate than it offers (the nearest it has): the graph runs at the rate
    // it really opened, or everything would play at another pitch. A device that cannot be opened now is
    // tried again at the start.
    if (openStream() == 0)
        mDevice.sampleRate = mStream->sampleRate();
    else
        mStream.reset();
    if (!mInputFormatExplicit[0])
        mInputFormats[0].sampleRate = mDevice.sampleRate;
    if (wasRunning) {
        if (!mStream)
            if (int s = openStream())
                return s;
        return mStream->start();
    }
    return 0;
}

int DeviceOutputUnit::setChannelMap(const std::vector<int32_t>& map) {
    if (int s = checkFault("SetChannelMap"))
        return s;
    mChannelMap = map;
    // The render copy, never written past the device's channels.
    int32_t renderMap[kAudioMaxChannels];
    std::fill(std::begin(renderMap), std::end(renderMap), -1);
    const size_t n = std::min<size_t>({map.size(), mDevice.outputChannels, kAudioMaxChannels});
    for (size_t i = 0; i < n; ++i)
        renderMap[i] = map[i];
    for (size_t i = 0; i < kAudioMaxChannels; ++i)
        mRenderMap[i].store(renderMap[i], std::memory_order_relaxed);
    mHasChannelMap.store(true);
    return 0;
}

int DeviceOutputUnit::setStartTimestampsAtZero(bool atZero) {
    if (int s = checkFault("SetStartTimestampsAtZero"))
        return s;
    mStartAtZero = atZero;
    return 0;
}

int DeviceOutputUnit::setBufferFrameSize(uint32_t frames) {
    if (int s = checkFault("SetBufferFrameSize"))
        return s;
    if (frames < 16 || frames > 8192)
        return kAudioParamError;
    if (frames != mBufferFrames && mStream && !mStream->isRunning())
        mStream.reset(); // opened again with the new size at the start
    mBufferFrames = frames;
    return 0;
}

int DeviceOutputUnit::getDeviceFormat(StreamFormat& format) const {
    if (int s = checkFault("GetDeviceFormat"))
        return s;
    if (mDeviceID == 0)
        return kAudioDeviceUnavailableError;
    format = StreamFormat{};
    format.sampleRate = mDevice.sampleRate;
    format.channelsPerFrame = mDevice.outputChannels;
    return 0;
}

int DeviceOutputUnit::getStreamFormat(AudioUnitScope scope, uint32_t element, StreamFormat& format) const {
    if (scope != AudioUnitScope::Global)
        return AudioUnit::getStreamFormat(scope, element, format);
    if (int s = checkFault("GetStreamFormat"))
        return s;
    if (mDeviceID == 0)
        return kAudioDeviceUnavailableError;
    format = mInputFormats[0];
    format.channelsPerFrame = mDevice.outputChannels;
    return 0;
}

int DeviceOutputUnit::addRenderNotify(AudioRenderCallback callback, void* context) {
    if (int s = checkFault("AddRenderNotify"))
        return s;
    const uint32_t n = mNotificationCount.load();
    if (!callback || n >= kMaxRenderNotifications)
        return kAudioParamError;
    mNotifications[n] = {callback, context};
    mNotificationCount.store(n + 1, std::memory_order_release);
    return 0;
}

int DeviceOutputUnit::removeRenderNotify(AudioRenderCallback callback, void* context) {
    const uint32_t n = mNotificationCount.load();
    for (uint32_t i = 0; i < n; ++i) {
        if (mNotifications[i].callback == callback && mNotifications[i].context == context) {
            for (uint32_t j = i + 1; j < n; ++j)
                mNotifications[j - 1] = mNotifications[j];
            mNotificationCount.store(n - 1, std::memory_order_release);
            return 0;
        }
    }
    return kAudioParamError;
}

int DeviceOutputUnit::doInitialize() {
    if (mDeviceID == 0)
        return kAudioDeviceUnavailableError;
    if (std::abs(mInputFormats[0].sampleRate - mDevice.sampleRate) > 0.5)
        return kAudioFormatNotSupportedError; // the graph runs at the device's rate
    const uint32_t channels = std::max<uint32_t>(2, mInputFormats[0].channelsPerFrame);
    mMixStorage.assign(static_cast<size_t>(channels) * mMaxFramesPerSlice, 0.0f);
    mMix.numberBuffers = channels;
    for (uint32_t c = 0; c < channels; ++c)
        mMix.buffers[c] = {1, mMaxFramesPerSlice * uint32_t(sizeof(float)),
                           mMixStorage.data() + static_cast<size_t>(c) * mMaxFramesPerSlice};
    return 0;
}

void DeviceOutputUnit::doUninitialize() {
    stop();
    mStream.reset();
}

int DeviceOutputUnit::openStream() {
    return AudioSystem::shared().openStream(mDeviceID, AudioDirection::Output, mBufferFrames, this, mStream);
}

int DeviceOutputUnit::start() {
    if (int s = checkFault("Start"))
        return s;
    if (!mInitialized)
        return kAudioUninitializedError;
    if (isRunning())
        return 0;
    AudioDeviceStream::dropIfFailed(mStream);
    if (!mStream)
        if (int s = openStream())
            return s;
    mFirstSampleTime = -1.0;
    return mStream->start();
}

int DeviceOutputUnit::stop() {
    return AudioDeviceStream::stopIfOpen(mStream.get());
}

bool DeviceOutputUnit::isRunning() const {
    return AudioDeviceStream::isOpenAndRunning(mStream.get());
}

int DeviceOutputUnit::getCurrentDeviceTime(AudioTimeStamp& timeStamp) const {
    return AudioDeviceStream::runningTime(mStream.get(), timeStamp);
}

void DeviceOutputUnit::renderDeviceOutput(const AudioTimeStamp& timeStamp, uint32_t frames,
                                          float* const* channels, uint32_t channelCount) {
    RealtimeAllocationCounter::RealtimeScope scope;
    if (mFirstSampleTime < 0)
        mFirstSampleTime = timeStamp.sampleTime;
    for (uint32_t offset = 0; offset < frames;) {
        const uint32_t n = std::min(frames - offset, mMaxFramesPerSlice);
        AudioTimeStamp ts = timeStamp;
        ts.sampleTime = timeStamp.sampleTime + offset - (mStartAtZero ? mFirstSampleTime : 0.0);
        renderSlice(ts, n, channels, channelCount, offset);
        offset += n;
    }
}

void DeviceOutputUnit::renderSlice(const AudioTimeStamp& ts, uint32_t frames, float* const* channels,
                                   uint32_t channelCount, uint32_t offset) {
    const uint32_t notifications = mNotificationCount.load(std::memory_order_acquire);
    for (uint32_t c = 0; c < mMix.numberBuffers; ++c)
        mMix.buffers[c].dataByteSize = frames * sizeof(float);
    const bool held = mHeld.load(std::memory_order_acquire);
    const uint32_t heldFlag = held ? uint32_t(kAudioRenderGraphHeld) : 0u;
    uint32_t flags = kAudioRenderPreRender | heldFlag;
    for (uint32_t i = 0; i < notifications; ++i)
        mNotifications[i].callback(mNotifications[i].context, &flags, &ts, 0, frames, &mMix);
    AudioBufferList* input = nullptr;
    const int status = held ? 0 : pullInput(0, ts, frames, input);
    for (uint32_t c = 0; c < mMix.numberBuffers; ++c) {
        if (input && c < input->numberBuffers)
            std::memcpy(mMix.buffers[c].data, input->buffers[c].data, frames * sizeof(float));
        else
            std::memset(mMix.buffers[c].data, 0, frames * sizeof(float));
    }
    flags = kAudioRenderPostRender | heldFlag | (status != 0 ? uint32_t(kAudioRenderPostRenderError) : 0u);
    for (uint32_t i = 0; i < notifications; ++i)
        mNotifications[i].callback(mNotifications[i].context, &flags, &ts, 0, frames, &mMix);
    const bool identity = !mHasChannelMap.load(std::memory_order_relaxed);
    for (uint32_t d = 0; d < channelCount; ++d) {
        float* out = channels[d] + offset;
        const int32_t source =
            identity ? (d < 2 ? int32_t(d) : -1)
                     : (d < kAudioMaxChannels ? mRenderMap[d].load(std::memory_order_relaxed) : -1);
        if (source >= 0 && static_cast<uint32_t>(source) < mMix.numberBuffers)
            std::memcpy(out, mMix.buffers[source].data, frames * sizeof(float));
        else
            std::memset(out, 0, frames * sizeof(float));
    }
}

} // namespace platform
