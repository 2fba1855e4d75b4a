#include "VarispeedUnit.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {
// Small pulls keep the input side close behind the output instead of reading far ahead.
constexpr uint32_t kInputPullFrames = 128;
// Passing through, the input is pulled this far ahead of what is played, as the resampler reads ahead: the
// source is read alike either way, and the way into the resampler finds what it needs already there.
constexpr int64_t kLead = 2 * kInputPullFrames;
// The input the resampler is given again before the place where it takes over, so that its filter is full
// of the signal by then.
constexpr int64_t kHistory = 512;
constexpr uint32_t kCrossfadeFrames = 128;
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
    mInterleavedIn.assign(static_cast<size_t>(mChannels) * kInputPullFrames, 0.0f);
    mInterleavedOut.assign(static_cast<size_t>(mChannels) * mMaxFramesPerSlice, 0.0f);
    int64_t held = 1;
    while (held < kHistory + kLead + 2 * kInputPullFrames + 2 * int64_t(mMaxFramesPerSlice))
        held *= 2;
    mHeld.assign(static_cast<size_t>(held) * mChannels, 0.0f);
    mHeldFrames = held;
    soxr_set_input_fn(mResampler, reinterpret_cast<soxr_input_fn_t>(&VarispeedUnit::inputFunction), this,
                      kInputPullFrames);
    // Run the resampler at both ends of its range so that its buffers have grown to their largest before
    // the first render; the render thread must not make them grow. Then, at a ratio of 1, a ramp of its own
    // frame numbers from a known frame on: what comes out tells the place in its input it has reached (a
    // ramp kept short, as the filter's gain is a little below 1).
    mWarmUp = WarmUp::Silence;
    mStreamRead = 0;
    for (const double ratio : {base * kMaximumRate, base * kMinimumRate, 1.0}) {
        soxr_set_io_ratio(mResampler, ratio, 0);
        for (int i = 0; i < 8; ++i)
            soxr_output(mResampler, mInterleavedOut.data(), mMaxFramesPerSlice);
    }
    mWarmUp = WarmUp::Ramp;
    mRampStart = mStreamRead;
    size_t measured = 0;
    for (size_t got = 1; measured < 1024 && got > 0; measured += got)
        got = soxr_output(mResampler, mInterleavedOut.data(), 1);
    mWarmUp = WarmUp::None;
    if (measured < 1024)
        return kAudioFailedInitializationError;
    mStreamOutPosition = static_cast<double>(mRampStart) + mInterleavedOut[0] + 1.0;
    mAppliedRatio = 1.0f;
    mSlewLeft = 0;
    mRestart.store(true);
    return 0;
}

void VarispeedUnit::doUninitialize() {
    destroyResampler();
}

int VarispeedUnit::reset() {
    if (int s = AudioUnit::reset())
        return s;
    mRestart.store(true);
    return 0;
}

size_t VarispeedUnit::inputFunction(void* context, const float** data, size_t) {
    return static_cast<VarispeedUnit*>(context)->resamplerInput(data);
}

size_t VarispeedUnit::resamplerInput(const float** data) {
    float* in = mInterleavedIn.data();
    if (mWarmUp != WarmUp::None) {
        for (uint32_t i = 0; i < kInputPullFrames; ++i) {
            const int64_t frame = mStreamRead + i;
            const float value = mWarmUp == WarmUp::Ramp ? static_cast<float>(frame - mRampStart) : 0.0f;
            std::fill(in + i * mChannels, in + (i + 1) * mChannels, value);
        }
    } else {
        const int64_t first = mStreamRead + mStreamOffset;
        pullUntil(first + kInputPullFrames);
        for (uint32_t c = 0; c < mChannels; ++c)
            for (uint32_t i = 0; i < kInputPullFrames; ++i)
                in[i * mChannels + c] = held(c, first + i);
    }
    mStreamRead += kInputPullFrames;
    *data = in;
    return kInputPullFrames;
}

void VarispeedUnit::pullUntil(int64_t end) {
    while (mPulledEnd < end) {
        AudioTimeStamp ts = mOutputTime;
        ts.sampleTime = static_cast<double>(mPulledEnd);
        AudioBufferList* in = nullptr;
        if (const int status = pullInput(0, ts, kInputPullFrames, in))
            mPullStatus = status;
        for (uint32_t c = 0; c < mChannels; ++c) {
            const float* src = in && c < in->numberBuffers ? in->buffers[c].samples() : nullptr;
            copyHeld(c, mPulledEnd, kInputPullFrames, src, nullptr);
        }
        mPulledEnd += kInputPullFrames;
    }
}

void VarispeedUnit::copyHeld(uint32_t channel, int64_t frame, uint32_t frames, const float* from, float* to) {
    float* ring = mHeld.data() + static_cast<size_t>(channel) * static_cast<size_t>(mHeldFrames);
    while (frames > 0) {
        const int64_t at = frame & (mHeldFrames - 1);
        const auto run = static_cast<uint32_t>(std::min<int64_t>(frames, mHeldFrames - at));
        if (to)
            std::memcpy(to, ring + at, run * sizeof(float));
        else if (from)
            std::memcpy(ring + at, from, run * sizeof(float));
        else
            std::fill(ring + at, ring + at + run, 0.0f);
        frame += run;
        frames -= run;
        if (to)
            to += run;
        if (from)
            from += run;
    }
}

void VarispeedUnit::startTimeline(int64_t frame) {
    std::fill(mHeld.begin(), mHeld.end(), 0.0f);
    mPulledEnd = frame;
    mPosition = static_cast<double>(frame);
    mPassingThrough = true;
}

void VarispeedUnit::startResampler() {
    // The resampler's input goes on from where it stopped with the input before the place it takes over
    // at, and what comes out of it before that place (the rest of what it held, its filter filling) is
    // let go.
    const auto at = static_cast<int64_t>(mPosition);
    mStreamOffset = at - kHistory - mStreamRead;
    soxr_set_io_ratio(mResampler, 1.0, 0);
    mAppliedRatio = 1.0f;
    mSlewLeft = 0;
    // To the nearest frame: the crossfade bridges what is left, less than half a frame.
    int64_t due =
        std::llround(static_cast<double>(at) - (mStreamOutPosition + static_cast<double>(mStreamOffset)));
    while (due > 0) {
        const auto frames = static_cast<uint32_t>(std::min<int64_t>(due, mMaxFramesPerSlice));
        resample(frames);
        due -= frames;
    }
}

void VarispeedUnit::glideTo(float ratio, uint32_t frames) {
    // A short slew avoids a click when the rate moves.
    soxr_set_io_ratio(mResampler, ratio, frames);
    mSlewFrom = mAppliedRatio;
    mAppliedRatio = ratio;
    mSlewLength = mSlewLeft = frames;
}

void VarispeedUnit::resample(uint32_t frames) {
    size_t done = 0;
    while (done < frames) {
        const size_t got = soxr_output(mResampler, mInterleavedOut.data() + done * mChannels, frames - done);
        if (got == 0)
            break;
        done += got;
    }
    std::fill(mInterleavedOut.begin() + static_cast<std::ptrdiff_t>(done * mChannels),
              mInterleavedOut.begin() + static_cast<std::ptrdiff_t>(frames * mChannels), 0.0f);
    // Where its input has got to: one frame of it an output frame times the ratio, gliding as it glides.
    double moved = 0.0;
    const uint32_t gliding = std::min(frames, mSlewLeft);
    if (gliding > 0) {
        const double slope = (static_cast<double>(mAppliedRatio) - mSlewFrom) / mSlewLength;
        const double before = mSlewLength - mSlewLeft;
        moved += gliding * static_cast<double>(mSlewFrom) +
                 slope * (gliding * before + gliding * (gliding + 1) / 2.0);
        mSlewLeft -= gliding;
    }
    moved += (frames - gliding) * static_cast<double>(mAppliedRatio);
    mStreamOutPosition += moved;
}

int VarispeedUnit::renderBus(uint32_t*, const AudioTimeStamp& timeStamp, uint32_t, uint32_t frames,
                             AudioBufferList& data) {
    if (!mResampler)
        return kAudioUninitializedError;
    const float ratio = static_cast<float>(mInputFormats[0].sampleRate / mOutputFormats[0].sampleRate) *
                        mRate.load(std::memory_order_relaxed);
    mOutputTime = timeStamp;
    mPullStatus = 0;
    if (mRestart.exchange(false))
        startTimeline(std::llround(timeStamp.sampleTime));
    const uint32_t fade = std::min(kCrossfadeFrames, frames);
    // Each output frame from the resampler, from the input at the place passing through, or both crossfaded.
    enum class Source { Through, Resampled, IntoResampled, IntoThrough } source;
    int64_t through = 0; // the input frame passing through at the block's first frame
    if (mPassingThrough && ratio == 1.0f) {
        source = Source::Through;
        through = static_cast<int64_t>(mPosition);
    } else if (mPassingThrough) {
        source = Source::IntoResampled;
        through = static_cast<int64_t>(mPosition);
        pullUntil(through + fade);
        startResampler();
        glideTo(ratio, frames);
        resample(frames);
        mPassingThrough = false;
    } else if (ratio == 1.0f && mAppliedRatio == 1.0f && mSlewLeft == 0) {
        source = Source::IntoThrough;
        through = std::llround(mStreamOutPosition + static_cast<double>(mStreamOffset));
        resample(fade);
        mPassingThrough = true;
    } else {
        source = Source::Resampled;
        if (ratio != mAppliedRatio)
            glideTo(ratio, frames);
        resample(frames);
    }
    if (source == Source::Through || source == Source::IntoThrough) {
        pullUntil(through + frames + kLead);
        mPosition = static_cast<double>(through + frames);
    }
    for (uint32_t c = 0; c < data.numberBuffers; ++c) {
        float* out = data.buffers[c].samples();
        const uint32_t from = std::min(c, mChannels - 1);
        if (source == Source::Through || source == Source::IntoThrough)
            copyHeld(from, through, frames, nullptr, out);
        else
            for (uint32_t i = 0; i < frames; ++i)
                out[i] = mInterleavedOut[static_cast<size_t>(i) * mChannels + from];
        // Over the first frames, from the way it was to the way it goes on.
        for (uint32_t i = 0; i < fade && (source == Source::IntoResampled || source == Source::IntoThrough);
             ++i) {
            const float resampled = mInterleavedOut[static_cast<size_t>(i) * mChannels + from];
            const float passed = held(from, through + i);
            const float toward = static_cast<float>(i + 1) / static_cast<float>(fade + 1);
            out[i] = source == Source::IntoResampled ? passed + (resampled - passed) * toward
                                                     : resampled + (passed - resampled) * toward;
        }
    }
    return mPullStatus;
}

} // namespace platform
