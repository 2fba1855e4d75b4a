#include "AudioUnit.h"

#include "AudioFaultInjector.h"

#include <algorithm>
#include <cstring>

namespace platform {

AudioUnit::AudioUnit(AudioUnitKind kind) : mKind(kind) {
    mInputFormats.assign(1, StreamFormat{});
    mOutputFormats.assign(1, StreamFormat{});
    mInputFormatExplicit.assign(1, false);
    mOutputFormatExplicit.assign(1, false);
}

AudioUnit::~AudioUnit() = default;

const char* AudioUnit::kindName() const {
    return audioUnitKindName(mKind);
}

const char* audioUnitKindName(AudioUnitKind kind) {
    switch (kind) {
    case AudioUnitKind::DeviceOutput:
        return "DeviceOutput";
    case AudioUnitKind::DeviceInput:
        return "DeviceInput";
    case AudioUnitKind::FilePlayer:
        return "FilePlayer";
    case AudioUnitKind::Mixer:
        return "Mixer";
    case AudioUnitKind::Compressor:
        return "Compressor";
    case AudioUnitKind::Varispeed:
        return "Varispeed";
    }
    return "";
}

int AudioUnit::checkFault(const char* operation) const {
    return AudioFaultInjector::check(operation, kindName());
}

void AudioUnit::ensureInputs() {
    if (mInputs.size() < mInputFormats.size())
        mInputs.resize(mInputFormats.size());
}

int AudioUnit::initialize() {
    if (int s = checkFault("Initialize"))
        return s;
    if (mInitialized)
        return 0;
    ensureInputs();
    for (size_t bus = 0; bus < mInputs.size(); ++bus) {
        auto& in = mInputs[bus];
        const uint32_t channels =
            std::clamp<uint32_t>(mInputFormats[bus].channelsPerFrame, 1, kAudioMaxChannels);
        in.storage.assign(static_cast<size_t>(channels) * mMaxFramesPerSlice, 0.0f);
        in.list.numberBuffers = channels;
        for (uint32_t c = 0; c < channels; ++c) {
            in.list.buffers[c].numberChannels = 1;
            in.list.buffers[c].data = in.storage.data() + static_cast<size_t>(c) * mMaxFramesPerSlice;
            in.list.buffers[c].dataByteSize = mMaxFramesPerSlice * sizeof(float);
        }
    }
    const int status = doInitialize();
    if (status == 0)
        mInitialized = true;
    return status;
}

int AudioUnit::uninitialize() {
    if (mInitialized)
        doUninitialize();
    mInitialized = false;
    return 0;
}

int AudioUnit::reset() {
    return checkFault("Reset");
}

int AudioUnit::setStreamFormat(AudioUnitScope scope, uint32_t element, const StreamFormat& format) {
    if (int s = checkFault("SetStreamFormat"))
        return s;
    if (format.channelsPerFrame == 0 || format.channelsPerFrame > kAudioMaxChannels ||
        format.sampleRate <= 0 || format.interleaved)
        return kAudioFormatNotSupportedError;
    if (scope == AudioUnitScope::Input && element < mInputFormats.size()) {
        if (mInitialized && !(mInputFormats[element] == format))
            return kAudioInvalidPropertyError; // buffers are sized at initialise
        mInputFormats[element] = format;
        mInputFormatExplicit[element] = true;
        return 0;
    }
    if (scope == AudioUnitScope::Output && element < mOutputFormats.size()) {
        mOutputFormats[element] = format;
        mOutputFormatExplicit[element] = true;
        return 0;
    }
    return scope == AudioUnitScope::Global ? kAudioInvalidScopeError : kAudioInvalidElementError;
}

int AudioUnit::getStreamFormat(AudioUnitScope scope, uint32_t element, StreamFormat& format) const {
    if (int s = checkFault("GetStreamFormat"))
        return s;
    if ((scope == AudioUnitScope::Input) && element < mInputFormats.size()) {
        format = mInputFormats[element];
        return 0;
    }
    if ((scope == AudioUnitScope::Output || scope == AudioUnitScope::Global) &&
        element < mOutputFormats.size()) {
        format = mOutputFormats[element];
        return 0;
    }
    return kAudioInvalidElementError;
}

int AudioUnit::setElementCount(AudioUnitScope scope, uint32_t count) {
    if (int s = checkFault("SetElementCount"))
        return s;
    if (mInitialized || count == 0 || count > 64)
        return kAudioInvalidPropertyError;
    if (scope == AudioUnitScope::Input) {
        mInputFormats.resize(count, mInputFormats.front());
        mInputFormatExplicit.resize(count, false);
        ensureInputs();
        return 0;
    }
    if (scope == AudioUnitScope::Output) {
        mOutputFormats.resize(count, mOutputFormats.front());
        mOutputFormatExplicit.resize(count, false);
        return 0;
    }
    return kAudioInvalidScopeError;
}

uint32_t AudioUnit::elementCount(AudioUnitScope scope) const {
    return static_cast<uint32_t>(scope == AudioUnitScope::Input ? mInputFormats.size()
                                                                : mOutputFormats.size());
}

int AudioUnit::setMaximumFramesPerSlice(uint32_t frames) {
    if (int s = checkFault("SetMaximumFramesPerSlice"))
        return s;
    if (mInitialized || frames == 0 || frames > 16384)
        return kAudioInvalidPropertyError;
    mMaxFramesPerSlice = frames;
    return 0;
}

int AudioUnit::setRenderCallback(uint32_t inputBus, AudioRenderCallback callback, void* context) {
    if (int s = checkFault("SetRenderCallback"))
        return s;
    if (inputBus >= mInputFormats.size())
        return kAudioInvalidElementError;
    ensureInputs();
    mInputs[inputBus].source = nullptr;
    mInputs[inputBus].callback = callback;
    mInputs[inputBus].context = context;
    return 0;
}

int AudioUnit::setParameter(uint32_t, AudioUnitScope, uint32_t, float) {
    return kAudioInvalidParameterError;
}

int AudioUnit::getParameter(uint32_t, AudioUnitScope, uint32_t, float&) const {
    return kAudioInvalidParameterError;
}

void AudioUnit::connectInput(uint32_t inputBus, AudioUnit* source, uint32_t sourceBus) {
    ensureInputs();
    mInputs[inputBus].source = source;
    mInputs[inputBus].sourceBus = sourceBus;
    mInputs[inputBus].callback = nullptr;
}

void AudioUnit::disconnectInput(uint32_t inputBus) {
    if (inputBus < mInputs.size()) {
        mInputs[inputBus].source = nullptr;
        mInputs[inputBus].callback = nullptr;
    }
}

bool AudioUnit::isInputConnected(uint32_t inputBus) const {
    return inputBus < mInputs.size() && (mInputs[inputBus].source || mInputs[inputBus].callback);
}

void AudioUnit::adoptSampleRate(double rate) {
    for (size_t i = 0; i < mInputFormats.size(); ++i)
        if (!mInputFormatExplicit[i])
            mInputFormats[i].sampleRate = rate;
    for (size_t i = 0; i < mOutputFormats.size(); ++i)
        if (!mOutputFormatExplicit[i])
            mOutputFormats[i].sampleRate = rate;
}

double AudioUnit::sampleRate() const {
    return mOutputFormats.front().sampleRate;
}

int AudioUnit::pullInput(uint32_t inputBus, const AudioTimeStamp& timeStamp, uint32_t frames,
                         AudioBufferList*& input, uint32_t* renderFlags) {
    input = nullptr;
    if (inputBus >= mInputs.size() || frames > mMaxFramesPerSlice)
        return kAudioTooManyFramesToProcessError;
    InputConnection& in = mInputs[inputBus];
    if (!in.source && !in.callback)
        return 0;
    for (uint32_t c = 0; c < in.list.numberBuffers; ++c) {
        in.list.buffers[c].dataByteSize = frames * sizeof(float);
        in.list.buffers[c].data = in.storage.data() + static_cast<size_t>(c) * mMaxFramesPerSlice;
    }
    uint32_t flags = 0;
    int status;
    if (in.source)
        status = in.source->render(&flags, timeStamp, in.sourceBus, frames, in.list);
    else
        status = in.callback(in.context, &flags, &timeStamp, inputBus, frames, &in.list);
    if (status != 0) {
        for (uint32_t c = 0; c < in.list.numberBuffers; ++c)
            std::memset(in.storage.data() + static_cast<size_t>(c) * mMaxFramesPerSlice, 0,
                        frames * sizeof(float));
        flags |= kAudioRenderOutputIsSilence;
    }
    if (renderFlags)
        *renderFlags = flags;
    input = &in.list;
    return status;
}

int AudioUnit::render(uint32_t* actionFlags, const AudioTimeStamp& timeStamp, uint32_t outputBus,
                      uint32_t frames, AudioBufferList& data) {
    if (!mInitialized)
        return kAudioUninitializedError;
    if (frames > mMaxFramesPerSlice)
        return kAudioTooManyFramesToProcessError;
    return renderBus(actionFlags, timeStamp, outputBus, frames, data);
}

} // namespace platform
