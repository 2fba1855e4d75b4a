#include "CompressorUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kControlInterval = 16; // gain is computed every 16 frames and ramped in between

const AudioParameterInfo kParameterInfo[CompressorUnit::kCompressorParameterCount] = {
    {CompressorUnit::kCompressorParamPregain, "Pre-gain", "dB", -40.0f, 40.0f, 0.0f},
    {CompressorUnit::kCompressorParamPostgain, "Post-gain", "dB", -40.0f, 40.0f, 0.0f},
    {CompressorUnit::kCompressorParamCrossover1, "Crossover 1", "Hz", 20.0f, 20000.0f, 200.0f},
    {CompressorUnit::kCompressorParamCrossover2, "Crossover 2", "Hz", 20.0f, 20000.0f, 2000.0f},
    {CompressorUnit::kCompressorParamCrossover3, "Crossover 3", "Hz", 20.0f, 20000.0f, 8000.0f},
    {CompressorUnit::kCompressorParamAttackTime, "Attack", "ms", 0.1f, 200.0f, 10.0f},
    {CompressorUnit::kCompressorParamReleaseTime, "Release", "ms", 10.0f, 3000.0f, 120.0f},
    {CompressorUnit::kCompressorParamThreshold1 + 0, "Threshold 1", "dB", -80.0f, 0.0f, -20.0f},
    {CompressorUnit::kCompressorParamThreshold1 + 1, "Threshold 2", "dB", -80.0f, 0.0f, -20.0f},
    {CompressorUnit::kCompressorParamThreshold1 + 2, "Threshold 3", "dB", -80.0f, 0.0f, -20.0f},
    {CompressorUnit::kCompressorParamThreshold1 + 3, "Threshold 4", "dB", -80.0f, 0.0f, -20.0f},
    {CompressorUnit::kCompressorParamHeadroom1 + 0, "Headroom 1", "dB", 0.1f, 40.0f, 6.0f},
    {CompressorUnit::kCompressorParamHeadroom1 + 1, "Headroom 2", "dB", 0.1f, 40.0f, 6.0f},
    {CompressorUnit::kCompressorParamHeadroom1 + 2, "Headroom 3", "dB", 0.1f, 40.0f, 6.0f},
    {CompressorUnit::kCompressorParamHeadroom1 + 3, "Headroom 4", "dB", 0.1f, 40.0f, 6.0f},
};

constexpr const char* kSettingsType = "multiband compressor";

} // namespace

CompressorUnit::CompressorUnit() : AudioUnit(AudioUnitKind::Compressor) {
    for (uint32_t i = 0; i < kCompressorParameterCount; ++i)
        mParameters[i].store(kParameterInfo[i].defaultValue);
}

std::vector<AudioParameterInfo> CompressorUnit::parameterList() const {
    return {std::begin(kParameterInfo), std::end(kParameterInfo)};
}

int CompressorUnit::setParameter(uint32_t parameterID, AudioUnitScope, uint32_t, float value) {
    if (int s = checkFault("SetParameter"))
        return s;
    if (parameterID >= kCompressorParameterCount)
        return kAudioInvalidParameterError;
    if (!std::isfinite(value))
        return kAudioParamError;
    const auto& info = kParameterInfo[parameterID];
    mParameters[parameterID].store(std::clamp(value, info.minValue, info.maxValue));
    mParameterVersion.fetch_add(1);
    return 0;
}

int CompressorUnit::getParameter(uint32_t parameterID, AudioUnitScope, uint32_t, float& value) const {
    if (int s = checkFault("GetParameter"))
        return s;
    if (parameterID >= kCompressorParameterCount)
        return kAudioInvalidParameterError;
    value = mParameters[parameterID].load();
    return 0;
}

int CompressorUnit::setBypass(bool bypass) {
    if (int s = checkFault("SetBypass"))
        return s;
    mBypass.store(bypass);
    return 0;
}

int CompressorUnit::getSettings(QVariantMap& settings) const {
    if (int s = checkFault("GetSettings"))
        return s;
    QVariantMap parameters;
    for (uint32_t i = 0; i < kCompressorParameterCount; ++i)
        parameters.insert(kParameterInfo[i].name, static_cast<double>(mParameters[i].load()));
    settings = QVariantMap{
        {"type", kSettingsType}, {"version", 1}, {"bypass", mBypass.load()}, {"parameters", parameters}};
    return 0;
}

int CompressorUnit::setSettings(const QVariantMap& settings) {
    if (int s = checkFault("SetSettings"))
        return s;
    if (settings.value("type").toString() != kSettingsType || settings.value("version").toInt() != 1)
        return kAudioInvalidPropertyError;
    const QVariantMap parameters = settings.value("parameters").toMap();
    for (uint32_t i = 0; i < kCompressorParameterCount; ++i) {
        bool ok = false;
        const float v = parameters.value(kParameterInfo[i].name).toFloat(&ok);
        if (ok && std::isfinite(v))
            mParameters[i].store(std::clamp(v, kParameterInfo[i].minValue, kParameterInfo[i].maxValue));
    }
    mParameterVersion.fetch_add(1);
    return 0;
}

int CompressorUnit::addParameterListener(std::function<void(uint32_t)> listener) {
    std::lock_guard lock(mListenerMutex);
    mListeners.emplace_back(mNextListener, std::move(listener));
    return mNextListener++;
}

void CompressorUnit::removeParameterListener(int token) {
    std::lock_guard lock(mListenerMutex);
    std::erase_if(mListeners, [token](const auto& l) { return l.first == token; });
}

int CompressorUnit::notifyParameterListeners(uint32_t parameterID) {
    if (int s = checkFault("NotifyParameterListeners"))
        return s;
    std::vector<std::function<void(uint32_t)>> listeners;
    {
        std::lock_guard lock(mListenerMutex);
        for (const auto& l : mListeners)
            listeners.push_back(l.second);
    }
    for (const auto& l : listeners)
        l(parameterID);
    return 0;
}

void CompressorUnit::lowPass4(Biquad& f, Biquad& g, float* left, float* right, uint32_t frames) {
    float fl1 = f.z1[0], fl2 = f.z2[0], fr1 = f.z1[1], fr2 = f.z2[1];
    float gl1 = g.z1[0], gl2 = g.z2[0], gr1 = g.z1[1], gr2 = g.z2[1];
    for (uint32_t i = 0; i < frames; ++i) {
        const float xl = left[i], xr = right[i];
        const float yl = f.b0 * xl + fl1, yr = f.b0 * xr + fr1;
        fl1 = f.b1 * xl - f.a1 * yl + fl2;
        fr1 = f.b1 * xr - f.a1 * yr + fr2;
        fl2 = f.b2 * xl - f.a2 * yl;
        fr2 = f.b2 * xr - f.a2 * yr;
        const float ul = g.b0 * yl + gl1, ur = g.b0 * yr + gr1;
        gl1 = g.b1 * yl - g.a1 * ul + gl2;
        gr1 = g.b1 * yr - g.a1 * ur + gr2;
        gl2 = g.b2 * yl - g.a2 * ul;
        gr2 = g.b2 * yr - g.a2 * ur;
        left[i] = ul;
        right[i] = ur;
    }
    f.z1[0] = fl1, f.z2[0] = fl2, f.z1[1] = fr1, f.z2[1] = fr2;
    g.z1[0] = gl1, g.z2[0] = gl2, g.z1[1] = gr1, g.z2[1] = gr2;
}

void CompressorUnit::designLowPass(Biquad& f, double frequency, double rate) {
    frequency = std::clamp(frequency, 10.0, rate * 0.45);
    const double w = 2.0 * kPi * frequency / rate;
    const double cw = std::cos(w), sw = std::sin(w);
    const double alpha = sw / (2.0 * (1.0 / std::sqrt(2.0)));
    const double a0 = 1.0 + alpha;
    f.b0 = static_cast<float>((1.0 - cw) / 2.0 / a0);
    f.b1 = static_cast<float>((1.0 - cw) / a0);
    f.b2 = f.b0;
    f.a1 = static_cast<float>(-2.0 * cw / a0);
    f.a2 = static_cast<float>((1.0 - alpha) / a0);
}

void CompressorUnit::updateCoefficients() {
    const double rate = sampleRate();
    float xo[3];
    for (int i = 0; i < 3; ++i)
        xo[i] = mParameters[kCompressorParamCrossover1 + i].load(std::memory_order_relaxed);
    std::sort(xo, xo + 3);
    for (int i = 0; i < 3; ++i) {
        designLowPass(mLow[i][0], xo[i], rate);
        designLowPass(mLow[i][1], xo[i], rate);
    }
    const auto timeCoefficient = [rate](float ms) {
        return static_cast<float>(1.0 - std::exp(-1.0 / (std::max(0.05f, ms) * 0.001 * rate)));
    };
    mAttack = timeCoefficient(mParameters[kCompressorParamAttackTime].load(std::memory_order_relaxed));
    mRelease = timeCoefficient(mParameters[kCompressorParamReleaseTime].load(std::memory_order_relaxed));
    mPregain = std::pow(10.0f, mParameters[kCompressorParamPregain].load(std::memory_order_relaxed) / 20.0f);
    mPostgain =
        std::pow(10.0f, mParameters[kCompressorParamPostgain].load(std::memory_order_relaxed) / 20.0f);
    for (int b = 0; b < kBands; ++b) {
        mThresholdDb[b] = mParameters[kCompressorParamThreshold1 + b].load(std::memory_order_relaxed);
        mHeadroomDb[b] = mParameters[kCompressorParamHeadroom1 + b].load(std::memory_order_relaxed);
    }
}

int CompressorUnit::doInitialize() {
    mBands.assign(static_cast<size_t>(kBands) * 2 * mMaxFramesPerSlice, 0.0f);
    mAppliedVersion = 0;
    for (auto& e : mEnvelope)
        e = 0.0f;
    for (auto& g : mGain)
        g = 1.0f;
    return 0;
}

// After silent input: when the filters' tails, the detectors and the gains have died away, snaps them to
// their rest values, which differ from where they are by less than the float noise.
bool CompressorUnit::settledToRest() {
    constexpr float kTiny = 1e-12f;
    for (int b = 0; b < kBands; ++b)
        if (mEnvelope[b] > kTiny || std::fabs(mGain[b] - 1.0f) > 1e-6f)
            return false;
    for (auto& crossover : mLow)
        for (const Biquad& f : crossover)
            for (int c = 0; c < 2; ++c)
                if (std::fabs(f.z1[c]) > kTiny || std::fabs(f.z2[c]) > kTiny)
                    return false;
    for (int b = 0; b < kBands; ++b) {
        mEnvelope[b] = 0.0f;
        mGain[b] = 1.0f;
    }
    for (auto& crossover : mLow)
        for (Biquad& f : crossover)
            for (int c = 0; c < 2; ++c)
                f.z1[c] = f.z2[c] = 0.0f;
    return true;
}

int CompressorUnit::renderBus(uint32_t* actionFlags, const AudioTimeStamp& timeStamp, uint32_t,
                              uint32_t frames, AudioBufferList& data) {
    AudioBufferList* in = nullptr;
    uint32_t inputFlags = 0;
    const int status = pullInput(0, timeStamp, frames, in, &inputFlags);
    const bool silentInput = (inputFlags & kAudioRenderOutputIsSilence) != 0;
    if (data.numberBuffers < 2)
        return kAudioFormatNotSupportedError;
    float* outL = data.buffers[0].samples();
    float* outR = data.buffers[1].samples();
    if (!in || in->numberBuffers == 0) {
        std::memset(outL, 0, frames * sizeof(float));
        std::memset(outR, 0, frames * sizeof(float));
        return status;
    }
    const float* inL = in->buffers[0].samples();
    const float* inR = in->numberBuffers > 1 ? in->buffers[1].samples() : inL;
    if (mBypass.load(std::memory_order_relaxed)) {
        std::memcpy(outL, inL, frames * sizeof(float));
        std::memcpy(outR, inR, frames * sizeof(float));
        if (silentInput && actionFlags)
            *actionFlags |= kAudioRenderOutputIsSilence;
        return status;
    }
    if (!silentInput)
        mAtRest = false;
    if (mAtRest) {
        std::memset(outL, 0, frames * sizeof(float));
        std::memset(outR, 0, frames * sizeof(float));
        if (actionFlags)
            *actionFlags |= kAudioRenderOutputIsSilence;
        return status;
    }
    const uint32_t version = mParameterVersion.load(std::memory_order_acquire);
    if (version != mAppliedVersion) {
        updateCoefficients();
        mAppliedVersion = version;
    }
    // Split: each band is the low part of what the bands below it left.
    const auto band = [this](int b, int c) {
        return mBands.data() + (static_cast<size_t>(b) * 2 + c) * mMaxFramesPerSlice;
    };
    float* restL = band(3, 0);
    float* restR = band(3, 1);
    for (uint32_t i = 0; i < frames; ++i) {
        restL[i] = inL[i] * mPregain;
        restR[i] = inR[i] * mPregain;
    }
    for (int b = 0; b < 3; ++b) {
        float* lowL = band(b, 0);
        float* lowR = band(b, 1);
        std::memcpy(lowL, restL, frames * sizeof(float));
        std::memcpy(lowR, restR, frames * sizeof(float));
        lowPass4(mLow[b][0], mLow[b][1], lowL, lowR, frames);
        for (uint32_t i = 0; i < frames; ++i) {
            restL[i] -= lowL[i];
            restR[i] -= lowR[i];
        }
    }
    const float* __restrict l[kBands];
    const float* __restrict r[kBands];
    for (int b = 0; b < kBands; ++b) {
        l[b] = band(b, 0);
        r[b] = band(b, 1);
    }
    float envelope[kBands], gain[kBands], step[kBands];
    for (int b = 0; b < kBands; ++b) {
        envelope[b] = mEnvelope[b];
        gain[b] = mGain[b];
    }
    for (uint32_t start = 0; start < frames; start += kControlInterval) {
        for (int b = 0; b < kBands; ++b) {
            const float levelDb = 10.0f * std::log10(envelope[b] + 1e-20f);
            const float over = levelDb - mThresholdDb[b];
            float target = 1.0f;
            if (over > 0.0f) {
                const float h = mHeadroomDb[b];
                const float outDb = mThresholdDb[b] + h * (1.0f - std::exp(-over / h));
                target = std::pow(10.0f, (outDb - levelDb) / 20.0f);
            }
            step[b] = (target - gain[b]) / static_cast<float>(kControlInterval);
        }
        const uint32_t end = std::min(frames, start + kControlInterval);
        for (uint32_t i = start; i < end; ++i) {
            float yl = 0.0f, yr = 0.0f;
            for (int b = 0; b < kBands; ++b) {
                const float bl = l[b][i], br = r[b][i];
                // Stereo link: the louder side drives the band's detector.
                const float sq = std::max(bl * bl, br * br);
                envelope[b] += (sq > envelope[b] ? mAttack : mRelease) * (sq - envelope[b]);
                yl += bl * gain[b];
                yr += br * gain[b];
                gain[b] += step[b];
            }
            outL[i] = yl;
            outR[i] = yr;
        }
    }
    for (int b = 0; b < kBands; ++b) {
        mEnvelope[b] = envelope[b];
        mGain[b] = gain[b];
    }
    if (mPostgain != 1.0f)
        for (uint32_t i = 0; i < frames; ++i) {
            outL[i] *= mPostgain;
            outR[i] *= mPostgain;
        }
    if (silentInput)
        mAtRest = settledToRest();
    return status;
}

} // namespace platform
