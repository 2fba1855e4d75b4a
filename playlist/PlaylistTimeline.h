// Start times of a playlist's clips and its total length, in relative or time-of-day mode.
// Pure computation; PlaylistDocument applies the result to its clips on the main thread.
#pragma once

#include <vector>

class PlaylistTimeline {
public:
    struct Result {
        std::vector<double> startTimes; // seconds, one per clip
        double startOffset = 0.0;       // the zero of the playlist time axis
        double totalDuration = 0.0;
    };

    // lengths: each clip's playing length. playingIndex: the clip on air, -1 when none (clip 0 anchors).
    // In time-of-day mode the anchor clip starts at anchorTime (seconds since local midnight, or the
    // start the clip on air already has); clips before it are placed backwards from it.
    static Result compute(const std::vector<double>& lengths, int playingIndex, bool timeOfDay,
                          double anchorTime);
};
