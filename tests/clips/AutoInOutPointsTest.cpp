/*
 * Runs AutoInOutPoints::findPointsForClip on made-up waveforms and checks what it writes into a
 * SoundClip. The clip is first filled with values the search could not produce, so a field left
 * alone can be told from one that was set. One test covers where the points fall, the other
 * waveforms too short to search and the flag that governs the average level.
 */
#include "clips/AutoInOutPoints.h"

#include <gtest/gtest.h>

namespace {

// points at 100 a second: quiet, loud from riseAt to fallAt seconds.
WaveformData ramp(uint64_t count, double duration, double riseAt, double fallAt) {
    // Count and duration are passed separately so that a test can make them disagree.
    WaveformData waveform(count, duration);
    // With 0.25 and 2.5, points 25 to 249 are loud, hence an in point of 0.25 and an out point of
    // 2.49.
    for (uint64_t i = 0; i < count; ++i)
        waveform.setPointValue(i >= riseAt * 100 && i < fallAt * 100 ? 0.8f : 0.01f, i);
    // Not the mean of the points, so finding 0.33 in a clip proves it was copied.
    waveform.setAverageAudioLevel(0.33);
    return waveform;
}

} // namespace

TEST(AutoInOutPoints, FindsTheFirstAndLastPointsAboveTheLevels) {
    const struct {
        uint64_t count;
        double duration, riseAt, fallAt;
        bool inFound;
        double in;
        bool outFound;
        double out;
    } cases[] = {
        {300, 3.0, 0.25, 2.5, true, 0.25, true, 2.49},
        {300, 3.0, 0.05, 2.5, false, 7.0, true, 2.49}, // a rise before 0.1 s keeps the old in point
        {300, 3.0, 0.0, 3.0, false, 7.0, true, 2.99},
        {300, 3.0, 5.0, 6.0, false, 7.0, false, 8.0},  // never loud: both keep their values
        {300, 3.0, 0.0, 0.01, false, 7.0, false, 8.0}, // only the first point is loud: never tested for out
    };
    for (const auto& c : cases) {
        const WaveformData waveform = ramp(c.count, c.duration, c.riseAt, c.fallAt);
        SoundClip clip;
        // Both values lie beyond the three seconds of the waveform.
        clip.setAutoInPointInSeconds(7.0);
        clip.setAutoOutPointInSeconds(8.0);
        // Both levels, 0.1 and 0.19, lie between the quiet 0.01 and the loud 0.8.
        AutoInOutPoints::findPointsForClip(clip, &waveform, 0.1, 0.19, true);
        EXPECT_EQ(clip.autoInPointFound(), c.inFound) << c.riseAt;
        EXPECT_EQ(clip.autoInPointActivated(), c.inFound) << c.riseAt;
        EXPECT_DOUBLE_EQ(clip.autoInPointInSeconds(), c.in) << c.riseAt;
        EXPECT_EQ(clip.autoOutPointFound(), c.outFound) << c.fallAt;
        EXPECT_DOUBLE_EQ(clip.autoOutPointInSeconds(), c.out) << c.fallAt;
        // The level is taken over even when neither point was found.
        EXPECT_EQ(clip.averageAudioLevel(), 0.33);
    }
}

TEST(AutoInOutPoints, ShortWaveformsClearTheFlags) {
    // Each waveform falls short in one respect: 99 points over two seconds, or 200 points in 0.99
    // seconds.
    const WaveformData tooFew = ramp(99, 2.0, 0.25, 1.5);
    const WaveformData tooShort = ramp(200, 0.99, 0.25, 0.5);
    // The cast gives the list a single element type; a bare nullptr would not compile here.
    for (const WaveformData* waveform : {&tooFew, &tooShort, static_cast<const WaveformData*>(nullptr)}) {
        SoundClip clip;
        clip.setAutoInPointActivated(true);
        clip.setAutoInPointFound(true);
        clip.setAutoOutPointActivated(true);
        clip.setAutoOutPointFound(true);
        clip.setAverageAudioLevel(0.7);
        AutoInOutPoints::findPointsForClip(clip, waveform, 0.1, 0.19, true);
        EXPECT_FALSE(clip.autoInPointActivated() || clip.autoInPointFound() || clip.autoOutPointActivated() ||
                     clip.autoOutPointFound());
        // The level stays too, although the last argument asks for it to be copied.
        EXPECT_EQ(clip.averageAudioLevel(), 0.7);
    }
    // The database's recomputation leaves the level alone.
    const WaveformData enough = ramp(200, 2.0, 0.25, 1.5);
    SoundClip clip;
    clip.setAverageAudioLevel(0.7);
    AutoInOutPoints::findPointsForClip(clip, &enough, 0.1, 0.19, false);
    EXPECT_EQ(clip.averageAudioLevel(), 0.7);
    EXPECT_TRUE(clip.autoInPointFound());
}
