// Finds a clip's automatic in and out points from its waveform and trigger levels. Any thread: it
// changes the clip only through its locked setters.
#pragma once

#include "clips/SoundClip.h"
#include "clips/WaveformData.h"

class AutoInOutPoints {
public:
    // In point: the first point above the in level, when it lies after 0.1 s. Out point: the last point
    // above the out level (the first point is never tested). Points not found keep their values. A
    // waveform under 100 points or 1 s (or none) clears the four automatic flags instead. With
    // updateAverageLevel the clip also takes the waveform's average level.
    static void findPointsForClip(SoundClip& clip, const WaveformData* waveform, double inLevel,
                                  double outLevel, bool updateAverageLevel);
    // Whether a clip's level is the one it takes from this waveform: the waveform's own, or, where the
    // waveform is too short to give points, the level of a clip not analysed.
    static bool clipLevelIsTakenFrom(double clipLevel, const WaveformData& waveform);
};
