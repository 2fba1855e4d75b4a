// Four-band stereo compressor of our own: Linkwitz-Riley crossovers split the signal, each band has its own
// threshold and headroom (the most a band may rise above its threshold), with shared attack and release and
// gains before and after. Parameters from any thread; state as a settings dictionary on the main thread.
#pragma once

#include "AudioUnit.h"

#include <QVariantMap>

#include <array>
#include <functional>
#include <mutex>

namespace platform {

class CompressorUnit : public AudioUnit {
public:
    enum Parameter : uint32_t {
        kCompressorParamPregain = 0,
        kCompressorParamPostgain = 1,
        kCompressorParamCrossover1 = 2,
        kCompressorParamCrossover2 = 3,
        kCompressorParamCrossover3 = 4,
        kCompressorParamAttackTime = 5,
        kCompressorParamReleaseTime = 6,
        kCompressorParamThreshold1 = 7, // .. 10
        kCompressorParamHeadroom1 = 11, // .. 14
        kCompressorParameterCount = 15,
    };
    static constexpr int kBands = 4;

    CompressorUnit();

    int setParameter(uint32_t parameterID, AudioUnitScope scope, uint32_t element, float value) override;
    int getParameter(uint32_t parameterID, AudioUnitScope scope, uint32_t element,
                     float& value) const override;
    std::vector<AudioParameterInfo> parameterList() const override;

    int setBypass(bool bypass);
    bool isBypassed() const { return mBypass.load(); }

    // {"type": "multiband compressor", "version": 1, "bypass": bool, "parameters": {name: value}}. Reading a
    // dictionary it does not know fails and changes nothing.
    int getSettings(QVariantMap& settings) const;
    int setSettings(const QVariantMap& settings);

    // Parameter listeners (an editor): called on the thread that changed the parameter; kAnyParameter for a
    // change of the whole state.
    static constexpr uint32_t kAnyParameter = 0xFFFFFFFF;
    int addParameterListener(std::function<void(uint32_t parameterID)> listener);
    void removeParameterListener(int token);
    int notifyParameterListeners(uint32_t parameterID);

protected:
    int doInitialize() override;
    int renderBus(uint32_t* actionFlags, const AudioTimeStamp& timeStamp, uint32_t outputBus, uint32_t frames,
                  AudioBufferList& data) override;

private:
    struct Biquad {
        float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float z1[2] = {0, 0}, z2[2] = {0, 0};
        float process(float x, int c) {
            const float y = b0 * x + z1[c];
            z1[c] = b1 * x - a1 * y + z2[c];
            z2[c] = b2 * x - a2 * y;
            return y;
        }
    };
    enum class FilterType { LowPass, HighPass, AllPass };
    static void design(Biquad& f, FilterType type, double frequency, double sampleRate);
    void updateCoefficients();

    std::array<std::atomic<float>, kCompressorParameterCount> mParameters;
    std::atomic<uint32_t> mParameterVersion{1};
    uint32_t mAppliedVersion = 0;
    std::atomic<bool> mBypass{false};

    // Render state: per crossover two cascaded Butterworth sections for each side (a 4th-order split), plus
    // the all-pass sections that keep the lower bands in phase with the upper splits.
    Biquad mLow[3][2], mHigh[3][2];
    Biquad mAllPass[3]; // band 1 through crossovers 2 and 3, band 2 through crossover 3
    float mEnvelope[kBands] = {0, 0, 0, 0};
    float mGain[kBands] = {1, 1, 1, 1};
    float mAttack = 0, mRelease = 0, mPregain = 1, mPostgain = 1;
    float mThresholdDb[kBands] = {}, mHeadroomDb[kBands] = {};

    mutable std::mutex mListenerMutex;
    std::vector<std::pair<int, std::function<void(uint32_t)>>> mListeners;
    int mNextListener = 1;
};

} // namespace platform
