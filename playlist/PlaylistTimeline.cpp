/*
 * Places each clip's start by walking backwards and forwards from one anchor clip, and sums the
 * lengths on the way.
 */
#include "PlaylistTimeline.h"

PlaylistTimeline::Result PlaylistTimeline::compute(const std::vector<double>& lengths, int playingIndex,
                                                   bool timeOfDay, double anchorTime) {
    Result result;
    const int count = static_cast<int>(lengths.size());
    for (double length : lengths)
        result.totalDuration += length;
    if (count == 0)
        return result;
    result.startTimes.assign(lengths.size(), 0.0);

    int anchor = playingIndex >= 0 && playingIndex < count ? playingIndex : 0;
    double t = anchorTime;
    if (!timeOfDay) {
        anchor = 0;
        t = 0.0;
    }
    result.startTimes[anchor] = t;
    // With lengths 10, 20, 30, clip 1 on air and an anchor time of 100, clip 0 starts at 90 and
    // clip 2 at 120.
    for (int k = anchor - 1; k >= 0; --k)
        result.startTimes[k] = result.startTimes[k + 1] - lengths[k];
    double elapsed = t;
    for (int k = anchor; k < count; ++k) {
        result.startTimes[k] = elapsed;
        elapsed += lengths[k];
    }
    // In that example the lengths up to and including the anchor make 30, so the offset is 70.
    if (timeOfDay) {
        double upToAnchor = 0.0;
        for (int k = 0; k <= anchor; ++k)
            upToAnchor += lengths[k];
        // The position timer subtracts the length of the clip on air again.
        result.startOffset = t - upToAnchor;
    }
    return result;
}
