// Variable-rate resampler (libsoxr): converts its input bus, pulled through a render callback, from the
// input format's rate to the output rate, scaled by the playback-rate parameter (set from any thread).
// Used to follow the microphone's clock. At a ratio of exactly 1 (the microphone on the output's clock) it
// passes the samples through; going between that and resampling it crossfades the two over a few
// milliseconds, each at the same place in the input, so that no sample is lost or repeated and nothing
// clicks. Render thread, but for the parameter and the set-up.
#pragma once

#include "AudioUnit.h"

#include <atomic>
#include <cstdint>
#include <vector>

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
    // Whether the last render passed its input through (tests and benchmarks).
    bool isPassingThrough() const { return mPassingThrough; }

protected:
    int doInitialize() override;
    void doUninitialize() override;
    int renderBus(uint32_t* actionFlags, const AudioTimeStamp& timeStamp, uint32_t outputBus, uint32_t frames,
                  AudioBufferList& data) override;

private:
    static size_t inputFunction(void* context, const float** data, size_t requested);
    size_t resamplerInput(const float** data);
    // Pulls the input in chunks until it is held up to frame end (exclusive).
    void pullUntil(int64_t end);
    float held(uint32_t channel, int64_t frame) const {
        return mHeld[static_cast<size_t>(channel) * static_cast<size_t>(mHeldFrames) +
                     static_cast<size_t>(frame & (mHeldFrames - 1))];
    }
    // Frames of one channel of the held input into to, or from from into it (silence without either).
    void copyHeld(uint32_t channel, int64_t frame, uint32_t frames, const float* from, float* to);
    void startTimeline(int64_t frame);
    // The resampler takes over at mPosition: its next output frame is from there (to within a frame).
    void startResampler();
    void glideTo(float ratio, uint32_t frames);
    // The resampler's next frames into mInterleavedOut (zeros where it gives none), and where its input
    // has got to.
    void resample(uint32_t frames);
    void destroyResampler();

    soxr* mResampler = nullptr;
    std::atomic<float> mRate{1.0f};
    std::atomic<bool> mRestart{true};
    float mAppliedRatio = 1.0f;
    // The ratio's glide that the resampler still has to go, in output frames.
    float mSlewFrom = 1.0f;
    uint32_t mSlewLeft = 0;
    uint32_t mSlewLength = 0;
    uint32_t mChannels = 2;
    bool mPassingThrough = true;
    enum class WarmUp { None, Silence, Ramp } mWarmUp = WarmUp::None;
    int64_t mRampStart = 0;
    // The input, one ring per channel indexed by input frame: what the resampler's look-ahead took is there
    // for the way back to passing through, and what passed through for priming the resampler.
    std::vector<float> mHeld;
    int64_t mHeldFrames = 1; // a power of two
    int64_t mPulledEnd = 0;  // input frames pulled so far, on the input timeline
    double mPosition = 0.0;  // passing through: the input frame of the next output frame
    // The resampler's own count of the frames it was given, and of the place in them its next output
    // frame is from; its frame n is the input's frame n + mStreamOffset.
    int64_t mStreamRead = 0;
    double mStreamOutPosition = 0.0;
    int64_t mStreamOffset = 0;
    std::vector<float> mInterleavedIn;
    std::vector<float> mInterleavedOut;
    AudioTimeStamp mOutputTime;
    int mPullStatus = 0;
};

} // namespace platform
