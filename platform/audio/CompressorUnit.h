// Four-band stereo compressor of our own: 4th-order low-pass crossovers split the signal, each upper band
// being what the lower one leaves (so the bands always sum back to the input), each band has its own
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
    };
    // Two cascaded sections over both sides at once: four independent recursions keep the pipeline busy.
    static void lowPass4(Biquad& first, Biquad& second, float* left, float* right, uint32_t frames);
    static void designLowPass(Biquad& f, double frequency, double sampleRate);
    void updateCoefficients();

    std::array<std::atomic<float>, kCompressorParameterCount> mParameters;
    std::atomic<uint32_t> mParameterVersion{1};
    uint32_t mAppliedVersion = 0;
    std::atomic<bool> mBypass{false};

    // Render state: per crossover two cascaded Butterworth sections (a 4th-order low-pass); per band and
    // side one block of samples.
    Biquad mLow[3][2];
    std::vector<float> mBands; // [band][channel][frame]
    float mEnvelope[kBands] = {0, 0, 0, 0};
    float mGain[kBands] = {1, 1, 1, 1};
    float mAttack = 0, mRelease = 0, mPregain = 1, mPostgain = 1;
    float mThresholdDb[kBands] = {}, mHeadroomDb[kBands] = {};
    // Silent input and every filter, detector and gain at rest: silence out, without processing.
    bool mAtRest = false;
    bool settledToRest();

    mutable std::mutex mListenerMutex;
    std::vector<std::pair<int, std::function<void(uint32_t)>>> mListeners;
    int mNextListener = 1;
};

} // namespace platform
