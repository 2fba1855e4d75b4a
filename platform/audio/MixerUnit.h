// Multichannel mixer: stereo out of up to 16 input buses (mono buses feed both sides), with bus and output
// volumes settable from any thread and average-power and peak meters in dB read from any thread.
#pragma once

#include "AudioUnit.h"

#include <array>

namespace platform {

class MixerUnit : public AudioUnit {
public:
    enum Parameter : uint32_t {
        kMixerParamVolume = 0,
        kMixerParamEnable = 1,
        kMixerParamPreAveragePower = 1000, // + channel (0 left, 1 right)
        kMixerParamPrePeakHoldLevel = 2000,
        kMixerParamPostAveragePower = 3000,
        kMixerParamPostPeakHoldLevel = 4000,
    };
    static constexpr uint32_t kMaxBuses = 16;
    static constexpr float kMeterFloorDecibels = -120.0f;

    MixerUnit();

    // kMixerParamVolume on an input element is that bus's level, on the output scope the master level.
    int setParameter(uint32_t parameterID, AudioUnitScope scope, uint32_t element, float value) override;
    int getParameter(uint32_t parameterID, AudioUnitScope scope, uint32_t element,
                     float& value) const override;
    // A bus's level without the glide over the next cycle: for a bus that carries nothing yet, whose first
    // sound must already have the new level.
    int setInputVolumeAtOnce(uint32_t element, float value);
    // Metering costs a little per bus; off by default.
    int setMeteringMode(uint32_t element, bool enabled);

protected:
    int doInitialize() override;
    int renderBus(uint32_t* actionFlags, const AudioTimeStamp& timeStamp, uint32_t outputBus, uint32_t frames,
                  AudioBufferList& data) override;

private:
    struct Meter {
        std::atomic<float> averagePower[2]{0.0f, 0.0f}; // mean square
        std::atomic<float> peak[2]{0.0f, 0.0f};
        float lastMeanSquare[2] = {0.0f, 0.0f}; // render thread: the last block's measures
        float lastPeak[2] = {0.0f, 0.0f};
        void update(const float* left, const float* right, uint32_t frames, float gain, float averaging,
                    float peakDecay);
        void follow(const Meter& pre, float powerGain, float gain, float averaging, float peakDecay);
        // As update() over a block of zeros, without reading it.
        void decay(float averaging, float peakDecay);
        float read(uint32_t parameterBase, uint32_t channel, bool peak) const;
    };
    struct Bus {
        std::atomic<float> volume{1.0f};
        std::atomic<bool> metering{false};
        std::atomic<bool> skipGlide{false};
        float appliedVolume = 1.0f; // render thread only: ramps to volume across a cycle
        Meter pre;
        Meter post;
    };
    std::array<Bus, kMaxBuses> mBuses;
    std::atomic<float> mOutputVolume{1.0f};
    float mAppliedOutputVolume = 1.0f;
    Meter mOutputMeter;
    std::vector<float> mScratch; // one bus after its volume, two channels
};

} // namespace platform
