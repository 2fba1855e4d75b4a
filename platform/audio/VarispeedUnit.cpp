#include "VarispeedUnit.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {
constexpr size_t kInputPullFrames = 128;
} // namespace

VarispeedUnit::VarispeedUnit() : AudioUnit(AudioUnitKind::Varispeed) {}

VarispeedUnit::~VarispeedUnit() {
    destroyResampler();
}

void VarispeedUnit::destroyResampler() {
    if (mResampler)
        soxr_delete(mResampler);
    mResampler = nullptr;
}

std::vector<AudioParameterInfo> VarispeedUnit::parameterList() const {
    return {{kVarispeedParamPlaybackRate, "Playback Rate", "", kMinimumRate, kMaximumRate, 1.0f}};
}

int VarispeedUnit::setParameter(uint32_t parameterID, AudioUnitScope, uint32_t, float value) {
    if (int s = checkFault("SetParameter"))
        return s;
    if (parameterID != kVarispeedParamPlaybackRate)
        return kAudioInvalidParameterError;
    if (!std::isfinite(value))
        return kAudioParamError;
    mRate.store(std::clamp(value, kMinimumRate, kMaximumRate), std::memory_order_relaxed);
    return 0;
}

int VarispeedUnit::getParameter(uint32_t parameterID, AudioUnitScope, uint32_t, float& value) const {
    if (int s = checkFault("GetParameter"))
        return s;
    if (parameterID != kVarispeedParamPlaybackRate)
        return kAudioInvalidParameterError;
    value = mRate.load(std::memory_order_relaxed);
    return 0;
}

int VarispeedUnit::doInitialize() {
    destroyResampler();
    mChannels = std::min<uint32_t>(mInputFormats[0].channelsPerFrame, kAudioMaxChannels);
    mOutputFormats[0].channelsPerFrame = mChannels;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, SOXR_VR);
    // In variable-rate mode the first argument is the largest input/output ratio we will ask for.
    const double base = mInputFormats[0].sampleRate / mOutputFormats[0].sampleRate;
    mResampler = soxr_create(base * kMaximumRate * 1.01, 1.0, mChannels, &error, &io, &quality, nullptr);
    if (error || !mResampler)
        return kAudioFailedInitializationError;
    mInterleavedIn.assign(static_cast<size_t>(mChannels) * mMaxFramesPerSlice * 5, 0.0f);
    mInterleavedOut.assign(static_cast<size_t>(mChannels) * mMaxFramesPerSlice, 0.0f);
    // Small pulls keep the input side close behind the output instead of reading far ahead.
    soxr_set_input_fn(mResampler, reinterpret_cast<soxr_input_fn_t>(&VarispeedUnit::inputFunction), this,
                      kInputPullFrames);
    mInputSampleTime = -1.0;
    // Run the resampler at both ends of its range so that its buffers have grown to their largest before
    // the first render; the render thread must not make them grow.
    mPullStatus = -1; // warm-up: the input function gives silence without pulling
    for (const double ratio : {base * kMaximumRate, base * kMinimumRate, base}) {
        soxr_set_io_ratio(mResampler, ratio, 0);
        for (int i = 0; i < 8; ++i)
            soxr_output(mResampler, mInterleavedOut.data(), mMaxFramesPerSlice);
    }
    mAppliedRatio = static_cast<float>(base);
    mPullStatus = 0;
    return 0;
}

void VarispeedUnit::doUninitialize() {
    destroyResampler();
}

int VarispeedUnit::reset() {
    if (int s = AudioUnit::reset())
        return s;
    mInputSampleTime = -1.0;
    return 0;
}

size_t VarispeedUnit::inputFunction(void* context, const float** data, size_t requested) {
    return static_cast<VarispeedUnit*>(context)->pull(data, requested);
}

size_t VarispeedUnit::pull(const float** data, size_t requested) {
    const uint32_t frames =
        static_cast<uint32_t>(std::min<size_t>(requested ? requested : 256, mMaxFramesPerSlice));
    if (mPullStatus < 0) {
        std::fill(mInterleavedIn.begin(), mInterleavedIn.begin() + frames * mChannels, 0.0f);
        *data = mInterleavedIn.data();
        return frames;
    }
    AudioTimeStamp ts = mOutputTime;
    ts.sampleTime = mInputSampleTime;
    AudioBufferList* in = nullptr;
    const int status = pullInput(0, ts, frames, in);
    if (status != 0)
        mPullStatus = status;
    mInputSampleTime += frames;
    for (uint32_t c = 0; c < mChannels; ++c) {
        const float* src = in && c < in->numberBuffers ? in->buffers[c].samples() : nullptr;
        for (uint32_t i = 0; i < frames; ++i)
            mInterleavedIn[i * mChannels + c] = src ? src[i] : 0.0f;
    }
    *data = mInterleavedIn.data();
    return frames;
}

int VarispeedUnit::renderBus(uint32_t*, const AudioTimeStamp& timeStamp, uint32_t, uint32_t frames,
                             AudioBufferList& data) {
    if (!mResampler)
        return kAudioUninitializedError;
    const float ratio = static_cast<float>(mInputFormats[0].sampleRate / mOutputFormats[0].sampleRate) *
                        mRate.load(std::memory_order_relaxed);
    if (ratio != mAppliedRatio) {
        // A short slew avoids a click when the rate moves.
        soxr_set_io_ratio(mResampler, ratio, mAppliedRatio == 0.0f ? 0 : frames);
        mAppliedRatio = ratio;
    }
    if (mInputSampleTime < 0)
        mInputSampleTime = timeStamp.sampleTime;
    mOutputTime = timeStamp;
    mPullStatus = 0;
    size_t done = 0;
    while (done < frames) {
        const size_t got = soxr_output(mResampler, mInterleavedOut.data() + done * mChannels, frames - done);
        if (got == 0)
            break;
        done += got;
    }
    for (uint32_t c = 0; c < data.numberBuffers; ++c) {
        float* out = data.buffers[c].samples();
        const uint32_t source = std::min(c, mChannels - 1);
        for (uint32_t i = 0; i < frames; ++i)
            out[i] = i < done ? mInterleavedOut[i * mChannels + source] : 0.0f;
    }
    return mPullStatus;
}

} // namespace platform
