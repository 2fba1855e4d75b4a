/*
 * Checks how clip lengths become start times, a total and an offset, counted from zero or from the
 * time of day. Each test passes literal lengths, a playing index and noon as the current time.
 * ElementsAre compares doubles exactly, which whole seconds allow.
 */
#include "playlist/PlaylistTimeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace {
constexpr double kNoon = 12 * 3600.0;
}

TEST(PlaylistTimeline, RelativeModeCountsFromThePlaylistStart) {
    for (int playing : {-1, 1}) {
        const auto result = PlaylistTimeline::compute({10, 20, 30}, playing, false, kNoon);
        EXPECT_THAT(result.startTimes, ElementsAre(0.0, 10.0, 30.0));
        EXPECT_DOUBLE_EQ(result.totalDuration, 60.0);
        EXPECT_DOUBLE_EQ(result.startOffset, 0.0);
    }
}

TEST(PlaylistTimeline, TimeOfDayModeAnchorsTheClipOnAir) {
    const auto result = PlaylistTimeline::compute({10, 20, 30}, 1, true, kNoon);
    EXPECT_THAT(result.startTimes, ElementsAre(kNoon - 10, kNoon, kNoon + 20));
    // Both the 10 s clip before and the 20 s clip on air are taken off noon.
    EXPECT_DOUBLE_EQ(result.startOffset, kNoon - 30); // 11:59:30
    EXPECT_DOUBLE_EQ(result.totalDuration, 60.0);
}

TEST(PlaylistTimeline, TimeOfDayModeWithNothingOnAirAnchorsTheFirstClip) {
    // -1 and 7, which is past the two rows, both count as nothing on air.
    for (int playing : {-1, 7}) {
        const auto result = PlaylistTimeline::compute({10, 20}, playing, true, kNoon);
        EXPECT_THAT(result.startTimes, ElementsAre(kNoon, kNoon + 10));
        EXPECT_DOUBLE_EQ(result.startOffset, kNoon - 10);
    }
}

TEST(PlaylistTimeline, EmptyListHasOnlyATotal) {
    const auto result = PlaylistTimeline::compute({}, -1, true, kNoon);
    EXPECT_TRUE(result.startTimes.empty());
    EXPECT_DOUBLE_EQ(result.totalDuration, 0.0);
    EXPECT_DOUBLE_EQ(result.startOffset, 0.0);
}
