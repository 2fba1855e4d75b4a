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

void CompressorUnit::design(Biquad& f, FilterType type, double frequency, double rate) {
    frequency = std::clamp(frequency, 10.0, rate * 0.45);
    const double w = 2.0 * kPi * frequency / rate;
    const double cw = std::cos(w), sw = std::sin(w);
    const double q = 1.0 / std::sqrt(2.0);
    const double alpha = sw / (2.0 * q);
    const double a0 = 1.0 + alpha;
    double b0, b1, b2;
    switch (type) {
    case FilterType::LowPass:
        b0 = (1.0 - cw) / 2.0, b1 = 1.0 - cw, b2 = (1.0 - cw) / 2.0;
        break;
    case FilterType::HighPass:
        b0 = (1.0 + cw) / 2.0, b1 = -(1.0 + cw), b2 = (1.0 + cw) / 2.0;
        break;
    default:
        b0 = 1.0 - alpha, b1 = -2.0 * cw, b2 = 1.0 + alpha;
        break;
    }
    f.b0 = static_cast<float>(b0 / a0);
    f.b1 = static_cast<float>(b1 / a0);
    f.b2 = static_cast<float>(b2 / a0);
    f.a1 = static_cast<float>(-2.0 * cw / a0);
    f.a2 = static_cast<float>((1.0 - alpha) / a0);
}

void CompressorUnit::updateCoefficients() {
    const double rate = sampleRate();
    float xo[3];
    for (int i = 0; i < 3; ++i)
        xo[i] = mParameters[kCompressorParamCrossover1 + i].load(std::memory_order_relaxed);
    std::sort(xo, xo + 3);
    for (int i = 0; i < 3; ++i)
        for (int s = 0; s < 2; ++s) {
            design(mLow[i][s], FilterType::LowPass, xo[i], rate);
            design(mHigh[i][s], FilterType::HighPass, xo[i], rate);
        }
    design(mAllPass[0], FilterType::AllPass, xo[1], rate);
    design(mAllPass[1], FilterType::AllPass, xo[2], rate);
    design(mAllPass[2], FilterType::AllPass, xo[2], rate);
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
    mAppliedVersion = 0;
    for (auto& e : mEnvelope)
        e = 0.0f;
    for (auto& g : mGain)
        g = 1.0f;
    return 0;
}

int CompressorUnit::renderBus(uint32_t*, const AudioTimeStamp& timeStamp, uint32_t, uint32_t frames,
                              AudioBufferList& data) {
    AudioBufferList* in = nullptr;
    const int status = pullInput(0, timeStamp, frames, in);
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
        return status;
    }
    const uint32_t version = mParameterVersion.load(std::memory_order_acquire);
    if (version != mAppliedVersion) {
        updateCoefficients();
        mAppliedVersion = version;
    }
    float gainStep[kBands] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < frames; ++i) {
        if (i % kControlInterval == 0) {
            for (int b = 0; b < kBands; ++b) {
                const float levelDb = 10.0f * std::log10(mEnvelope[b] + 1e-20f);
                const float over = levelDb - mThresholdDb[b];
                float target = 1.0f;
                if (over > 0.0f) {
                    const float h = mHeadroomDb[b];
                    const float outDb = mThresholdDb[b] + h * (1.0f - std::exp(-over / h));
                    target = std::pow(10.0f, (outDb - levelDb) / 20.0f);
                }
                gainStep[b] = (target - mGain[b]) / static_cast<float>(kControlInterval);
            }
        }
        float band[2][kBands];
        for (int c = 0; c < 2; ++c) {
            const float x = (c == 0 ? inL[i] : inR[i]) * mPregain;
            const float l1 = mLow[0][1].process(mLow[0][0].process(x, c), c);
            const float h1 = mHigh[0][1].process(mHigh[0][0].process(x, c), c);
            const float l2 = mLow[1][1].process(mLow[1][0].process(h1, c), c);
            const float h2 = mHigh[1][1].process(mHigh[1][0].process(h1, c), c);
            band[c][0] = mAllPass[1].process(mAllPass[0].process(l1, c), c);
            band[c][1] = mAllPass[2].process(l2, c);
            band[c][2] = mLow[2][1].process(mLow[2][0].process(h2, c), c);
            band[c][3] = mHigh[2][1].process(mHigh[2][0].process(h2, c), c);
        }
        float yL = 0.0f, yR = 0.0f;
        for (int b = 0; b < kBands; ++b) {
            // Stereo link: the louder side drives the band's detector.
            const float sq = std::max(band[0][b] * band[0][b], band[1][b] * band[1][b]);
            const float coefficient = sq > mEnvelope[b] ? mAttack : mRelease;
            mEnvelope[b] += coefficient * (sq - mEnvelope[b]);
            yL += band[0][b] * mGain[b];
            yR += band[1][b] * mGain[b];
        }
        outL[i] = yL * mPostgain;
        outR[i] = yR * mPostgain;
        for (int b = 0; b < kBands; ++b)
            mGain[b] += gainStep[b];
    }
    return status;
}

} // namespace platform
