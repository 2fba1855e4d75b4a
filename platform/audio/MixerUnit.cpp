#include "MixerUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {
constexpr float kAveragingSeconds = 0.3f;
constexpr float kPeakDecaySeconds = 1.5f;
} // namespace

MixerUnit::MixerUnit() : AudioUnit(AudioUnitKind::Mixer) {
    setElementCount(AudioUnitScope::Input, 8);
}

int MixerUnit::doInitialize() {
    mScratch.assign(2 * static_cast<size_t>(mMaxFramesPerSlice), 0.0f);
    for (auto& b : mBuses)
        b.appliedVolume = b.volume.load();
    mAppliedOutputVolume = mOutputVolume.load();
    return 0;
}

int MixerUnit::setParameter(uint32_t parameterID, AudioUnitScope scope, uint32_t element, float value) {
    if (int s = checkFault("SetParameter"))
        return s;
    if (parameterID != kMixerParamVolume)
        return kAudioInvalidParameterError;
    if (!std::isfinite(value))
        return kAudioParamError;
    value = std::max(0.0f, value);
    if (scope == AudioUnitScope::Output && element == 0) {
        mOutputVolume.store(value, std::memory_order_relaxed);
        return 0;
    }
    if (scope == AudioUnitScope::Input && element < elementCount(AudioUnitScope::Input) &&
        element < kMaxBuses) {
        mBuses[element].volume.store(value, std::memory_order_relaxed);
        return 0;
    }
    return kAudioInvalidElementError;
}

int MixerUnit::setInputVolumeAtOnce(uint32_t element, float value) {
    const int status = setParameter(kMixerParamVolume, AudioUnitScope::Input, element, value);
    if (status == 0)
        mBuses[element].skipGlide.store(true, std::memory_order_release);
    return status;
}

float MixerUnit::Meter::read(uint32_t, uint32_t channel, bool isPeak) const {
    const float v = isPeak ? peak[channel].load(std::memory_order_relaxed)
                           : averagePower[channel].load(std::memory_order_relaxed);
    if (v <= 0.0f)
        return kMeterFloorDecibels;
    const float db = isPeak ? 20.0f * std::log10(v) : 10.0f * std::log10(v);
    return std::max(db, kMeterFloorDecibels);
}

int MixerUnit::getParameter(uint32_t parameterID, AudioUnitScope scope, uint32_t element,
                            float& value) const {
    if (int s = checkFault("GetParameter"))
        return s;
    const bool input = scope == AudioUnitScope::Input;
    if (input && (element >= elementCount(AudioUnitScope::Input) || element >= kMaxBuses))
        return kAudioInvalidElementError;
    if (!input && element != 0)
        return kAudioInvalidElementError;
    if (parameterID == kMixerParamVolume) {
        value = input ? mBuses[element].volume.load() : mOutputVolume.load();
        return 0;
    }
    const uint32_t base = parameterID / 1000 * 1000;
    const uint32_t channel = parameterID - base;
    if (channel > 1 || base < 1000 || base > 4000)
        return kAudioInvalidParameterError;
    const bool post = base >= 3000;
    const bool isPeak = base == 2000 || base == 4000;
    const Meter& m = input ? (post ? mBuses[element].post : mBuses[element].pre) : mOutputMeter;
    value = m.read(base, channel, isPeak);
    return 0;
}

int MixerUnit::setMeteringMode(uint32_t element, bool enabled) {
    if (int s = checkFault("SetMeteringMode"))
        return s;
    if (element >= kMaxBuses)
        return kAudioInvalidElementError;
    mBuses[element].metering.store(enabled);
    return 0;
}

void MixerUnit::Meter::update(const float* left, const float* right, uint32_t frames, float gain,
                              float averaging, float peakDecay) {
    const float* ch[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        float sum = 0.0f;
        float peakValue = 0.0f;
        for (uint32_t i = 0; i < frames; ++i) {
            const float v = ch[c][i] * gain;
            sum += v * v;
            peakValue = std::max(peakValue, std::fabs(v));
        }
        const float meanSquare = frames ? sum / static_cast<float>(frames) : 0.0f;
        lastMeanSquare[c] = meanSquare;
        lastPeak[c] = peakValue;
        const float old = averagePower[c].load(std::memory_order_relaxed);
        averagePower[c].store(old + (meanSquare - old) * averaging, std::memory_order_relaxed);
        const float oldPeak = peak[c].load(std::memory_order_relaxed) * peakDecay;
        peak[c].store(std::max(oldPeak, peakValue), std::memory_order_relaxed);
    }
}

void MixerUnit::Meter::follow(const Meter& pre, float powerGain, float gain, float averaging,
                              float peakDecay) {
    // A steady bus volume scales the pre-fader block measures; no second pass over the samples.
    for (int c = 0; c < 2; ++c) {
        const float meanSquare = pre.lastMeanSquare[c] * powerGain;
        const float old = averagePower[c].load(std::memory_order_relaxed);
        averagePower[c].store(old + (meanSquare - old) * averaging, std::memory_order_relaxed);
        const float oldPeak = peak[c].load(std::memory_order_relaxed) * peakDecay;
        peak[c].store(std::max(oldPeak, pre.lastPeak[c] * gain), std::memory_order_relaxed);
    }
}

void MixerUnit::Meter::decay(float averaging, float peakDecay) {
    for (int c = 0; c < 2; ++c) {
        lastMeanSquare[c] = 0.0f;
        lastPeak[c] = 0.0f;
        const float old = averagePower[c].load(std::memory_order_relaxed);
        averagePower[c].store(old - old * averaging, std::memory_order_relaxed);
        peak[c].store(peak[c].load(std::memory_order_relaxed) * peakDecay, std::memory_order_relaxed);
    }
}

int MixerUnit::renderBus(uint32_t* actionFlags, const AudioTimeStamp& timeStamp, uint32_t, uint32_t frames,
                         AudioBufferList& data) {
    if (data.numberBuffers < 2)
        return kAudioFormatNotSupportedError;
    float* outL = data.buffers[0].samples();
    float* outR = data.buffers[1].samples();
    std::memset(outL, 0, frames * sizeof(float));
    std::memset(outR, 0, frames * sizeof(float));
    const float seconds = static_cast<float>(frames / std::max(1.0, sampleRate()));
    const float averaging = 1.0f - std::exp(-seconds / kAveragingSeconds);
    const float peakDecay = std::exp(-seconds / kPeakDecaySeconds);
    float* busL = mScratch.data();
    float* busR = mScratch.data() + mMaxFramesPerSlice;
    const uint32_t buses = std::min<uint32_t>(elementCount(AudioUnitScope::Input), kMaxBuses);
    bool silent = true;
    for (uint32_t b = 0; b < buses; ++b) {
        if (!isInputConnected(b))
            continue;
        AudioBufferList* in = nullptr;
        uint32_t inputFlags = 0;
        pullInput(b, timeStamp, frames, in, &inputFlags);
        if (!in || in->numberBuffers == 0)
            continue;
        const float* inL = in->buffers[0].samples();
        const float* inR = in->numberBuffers > 1 ? in->buffers[1].samples() : inL;
        Bus& bus = mBuses[b];
        const bool atOnce = bus.skipGlide.exchange(false, std::memory_order_acquire);
        const float target = bus.volume.load(std::memory_order_relaxed);
        if (inputFlags & kAudioRenderOutputIsSilence) {
            // An idle player: nothing to add, and its meters fall as they would over zeros.
            bus.appliedVolume = target;
            if (bus.metering.load(std::memory_order_relaxed)) {
                bus.pre.decay(averaging, peakDecay);
                bus.post.decay(averaging, peakDecay);
            }
            continue;
        }
        silent = false;
        const float start = atOnce ? target : bus.appliedVolume;
        const float step = (target - start) / static_cast<float>(frames);
        for (uint32_t i = 0; i < frames; ++i) {
            const float g = start + step * static_cast<float>(i + 1);
            busL[i] = inL[i] * g;
            busR[i] = inR[i] * g;
            outL[i] += busL[i];
            outR[i] += busR[i];
        }
        bus.appliedVolume = target;
        if (bus.metering.load(std::memory_order_relaxed)) {
            bus.pre.update(inL, inR, frames, 1.0f, averaging, peakDecay);
            if (start == target)
                bus.post.follow(bus.pre, target * target, target, averaging, peakDecay);
            else
                bus.post.update(busL, busR, frames, 1.0f, averaging, peakDecay);
        }
    }
    const float target = mOutputVolume.load(std::memory_order_relaxed);
    if (silent) {
        mAppliedOutputVolume = target;
        mOutputMeter.decay(averaging, peakDecay);
        for (uint32_t c = 2; c < data.numberBuffers; ++c)
            std::memset(data.buffers[c].data, 0, frames * sizeof(float));
        if (actionFlags)
            *actionFlags |= kAudioRenderOutputIsSilence;
        return 0;
    }
    const float start = mAppliedOutputVolume;
    const float step = (target - start) / static_cast<float>(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const float g = start + step * static_cast<float>(i + 1);
        outL[i] *= g;
        outR[i] *= g;
    }
    mAppliedOutputVolume = target;
    mOutputMeter.update(outL, outR, frames, 1.0f, averaging, peakDecay);
    for (uint32_t c = 2; c < data.numberBuffers; ++c)
        std::memset(data.buffers[c].data, 0, frames * sizeof(float));
    return 0;
}

} // namespace platform
