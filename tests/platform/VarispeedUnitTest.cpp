// The varispeed as the microphone's path uses it: rendered block by block from a source that counts its
// frames. Given its own frame numbers as samples (a ramp, which the resampler's filter passes unchanged),
// every output sample says which place in the input it is from.
#include "AudioFixtures.h"

#include "platform/audio/VarispeedUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace platform;

namespace {

class VarispeedRig {
public:
    // Input frames are numbered from start, as the pulls' time stamps say; by default each is its own
    // number on the left and minus it on the right.
    using Signal = std::function<float(double frame)>;
    explicit VarispeedRig(uint32_t inputChannels, double start = 0.0, Signal signal = {})
        : mSignal(std::move(signal)), mTime(start) {
        StreamFormat format;
        format.sampleRate = 48000;
        format.channelsPerFrame = inputChannels;
        EXPECT_EQ(unit.setStreamFormat(AudioUnitScope::Input, 0, format), 0);
        format.channelsPerFrame = 2;
        EXPECT_EQ(unit.setStreamFormat(AudioUnitScope::Output, 0, format), 0);
        EXPECT_EQ(unit.setRenderCallback(0, &VarispeedRig::source, this), 0);
        EXPECT_EQ(unit.initialize(), 0);
    }
    void setRate(float rate) {
        EXPECT_EQ(
            unit.setParameter(VarispeedUnit::kVarispeedParamPlaybackRate, AudioUnitScope::Global, 0, rate),
            0);
    }
    // One block; its left and right samples are appended.
    void render(uint32_t frames) {
        std::vector<float> l(frames), r(frames);
        AudioBufferList list;
        list.numberBuffers = 2;
        list.buffers[0] = {1, frames * 4, l.data()};
        list.buffers[1] = {1, frames * 4, r.data()};
        AudioTimeStamp ts;
        ts.sampleTime = mTime;
        uint32_t flags = 0;
        EXPECT_EQ(unit.render(&flags, ts, 0, frames, list), 0);
        mTime += frames;
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
    }

    VarispeedUnit unit;
    std::vector<float> left, right;
    // Every pull's first frame, as its time stamp gives it, and the frames it asked for.
    std::vector<std::pair<double, uint32_t>> pulls;

private:
    static int source(void* context, uint32_t*, const AudioTimeStamp* ts, uint32_t, uint32_t frames,
                      AudioBufferList* data) {
        auto* rig = static_cast<VarispeedRig*>(context);
        rig->pulls.emplace_back(ts->sampleTime, frames);
        for (uint32_t c = 0; c < data->numberBuffers; ++c) {
            float* out = data->buffers[c].samples();
            for (uint32_t i = 0; i < frames; ++i) {
                const double frame = ts->sampleTime + i;
                out[i] = rig->mSignal ? rig->mSignal(frame) : static_cast<float>(frame * (c == 0 ? 1 : -1));
            }
        }
        return 0;
    }
    Signal mSignal;
    double mTime;
};

} // namespace

// On the output's clock the input comes through untouched: each output frame is the input frame of its
// own place, on both sides (a mono microphone on both), from the first block on; the input is pulled in
// order, each frame once.
TEST(VarispeedUnitTest, AtARatioOfOneTheInputPassesThroughSampleForSample) {
    for (const uint32_t channels : {1u, 2u}) {
        SCOPED_TRACE(channels);
        VarispeedRig rig(channels, 1000.0);
        for (uint32_t frames : {96u, 512u, 16u, 1024u, 97u})
            rig.render(frames);
        for (size_t n = 0; n < rig.left.size(); ++n) {
            ASSERT_EQ(rig.left[n], float(1000 + n)) << n;
            ASSERT_EQ(rig.right[n], channels == 1 ? float(1000 + n) : -float(1000 + n)) << n;
        }
        EXPECT_TRUE(rig.unit.isPassingThrough());
        double next = 1000.0;
        for (const auto& [at, frames] : rig.pulls) {
            EXPECT_EQ(at, next);
            next += frames;
        }
    }
}

// Going between passing through and following a drift, both ways and again: the output goes on at the
// places in the input that the rates asked for, without a frame lost or repeated and without a click. A
// 100 Hz tone is read at each window of output frames: its phase gives the place the window is from, and
// what is left once the tone at that place is taken away is what the way through added.
TEST(VarispeedUnitTest, BetweenPassingThroughAndResamplingNoFrameIsLostOrRepeated) {
    const double omega = 2.0 * audiofixtures::kPi * 100.0 / 48000.0;
    VarispeedRig rig(1, 0.0, [omega](double frame) { return 0.5f * float(std::sin(omega * frame)); });
    struct Stretch {
        float rate;
        int blocks;
    };
    const Stretch stretches[] = {{1.0f, 20},   {1.0004f, 40}, {1.0f, 30},  {0.9993f, 25}, {1.0f, 10},
                                 {1.0001f, 1}, {1.0f, 5},     {0.99f, 60}, {1.0f, 20}};
    const uint32_t frames = 256;
    // The input place each output frame should be from, by the rates asked: each new rate glides in over the
    // block it is asked in.
    std::vector<double> places;
    double place = 0.0, rate = 1.0;
    for (const Stretch& s : stretches) {
        rig.setRate(s.rate);
        for (int b = 0; b < s.blocks; ++b) {
            rig.render(frames);
            for (uint32_t i = 0; i < frames; ++i) {
                places.push_back(place);
                place += b == 0 ? rate + (s.rate - rate) * (i + 1) / frames : s.rate;
            }
        }
        rate = s.rate;
        EXPECT_EQ(rig.unit.isPassingThrough(), s.rate == 1.0f) << s.rate;
    }
    double worstPlace = 0, worstLeft = 0;
    for (size_t start = 1024; start + 96 <= rig.left.size(); start += 32) {
        // The tone's phase against the asked places over 96 frames: a sine and a cosine fitted.
        double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
        for (size_t n = start; n < start + 96; ++n) {
            const double s = std::sin(omega * places[n]), c = std::cos(omega * places[n]);
            ss += s * s, sc += s * c, cc += c * c, ys += rig.left[n] * s, yc += rig.left[n] * c;
        }
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        const double offset = std::atan2(b, a) / omega; // frames the window is ahead of its asked places
        double left = 0;
        for (size_t n = start; n < start + 96; ++n)
            left = std::max(left, std::abs(rig.left[n] - a * std::sin(omega * places[n]) -
                                           b * std::cos(omega * places[n])));
        worstPlace = std::max(worstPlace, std::abs(offset));
        worstLeft = std::max(worstLeft, left);
        ASSERT_LT(std::abs(offset), 0.6) << "the window from output frame " << start;
        ASSERT_LT(left, 2e-3) << "the window from output frame " << start;
    }
    std::printf("[          ] at most %.3f frames from the places asked, %.1f dB added\n", worstPlace,
                20 * std::log10(worstLeft / 0.5));
    // Passing through again, output frames are input frames.
    EXPECT_EQ(rig.left.back(), 0.5f * float(std::sin(omega * std::round(places.back()))));
}
