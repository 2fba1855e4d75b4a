// Variable-rate resampler (libsoxr): converts its input bus, pulled through a render callback, from the
// input format's rate to the output rate, scaled by the playback-rate parameter (set from any thread).
// Used to follow the microphone's clock.
#pragma once

#include "AudioUnit.h"

struct soxr;

namespace platform {

class VarispeedUnit : public AudioUnit {
public:
    enum Parameter : uint32_t { kVarispeedParamPlaybackRate = 0 };
    static constexpr float kMinimumRate = 0.25f;
    static constexpr float kMaximumRate = 4.0f;

    VarispeedUnit();
    ~VarispeedUnit() override;

    int setParameter(uint32_t parameterID, AudioUnitScope scope, uint32_t element, float value) override;
    int getParameter(uint32_t parameterID, AudioUnitScope scope, uint32_t element,
                     float& value) const override;
    std::vector<AudioParameterInfo> parameterList() const override;
    int reset() override;

protected:
    int doInitialize() override;
    void doUninitialize() override;
    int renderBus(uint32_t* actionFlags, const AudioTimeStamp& timeStamp, uint32_t outputBus, uint32_t frames,
                  AudioBufferList& data) override;

private:
    static size_t inputFunction(void* context, const float** data, size_t requested);
    size_t pull(const float** data, size_t requested);
    void destroyResampler();

    soxr* mResampler = nullptr;
    std::atomic<float> mRate{1.0f};
    float mAppliedRatio = 0.0f;
    uint32_t mChannels = 2;
    std::vector<float> mInterleavedIn;
    std::vector<float> mInterleavedOut;
    AudioTimeStamp mOutputTime;
    double mInputSampleTime = -1.0; // input timeline, counted in input frames
    int mPullStatus = 0;
};

} // namespace platform
