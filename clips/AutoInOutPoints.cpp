/*
 * Scans a waveform from both ends for points above two levels and turns their indexes into
 * seconds. Both functions share one length test, which decides whether a waveform can give points.
 */
#include "clips/AutoInOutPoints.h"

namespace {
bool givesPoints(const WaveformData& waveform) {
    return waveform.pointsCount() >= 100 && waveform.durationInSeconds() >= 1.0;
}
} // namespace

bool AutoInOutPoints::clipLevelIsTakenFrom(double clipLevel, const WaveformData& waveform) {
    return givesPoints(waveform) ? waveform.averageLevelIsTakenBy(clipLevel)
                                 : clipLevel == SoundClip::kAverageAudioLevelNotAnalysed;
}

void AutoInOutPoints::findPointsForClip(SoundClip& clip, const WaveformData* waveform, double inLevel,
                                        double outLevel, bool updateAverageLevel) {
    // The average level stays as it was here, even with updateAverageLevel set.
    if (!waveform || !givesPoints(*waveform)) {
        clip.setAutoInPointActivated(false);
        clip.setAutoOutPointActivated(false);
        clip.setAutoInPointFound(false);
        clip.setAutoOutPointFound(false);
        return;
    }
    const uint64_t n = waveform->pointsCount();
    const double duration = waveform->durationInSeconds();
    const float* p = waveform->points();
    // 450 points over 5 s give 90 a second, so index 45 lies at 0.5 s.
    const double rate = static_cast<double>(n) / duration;
    for (uint64_t i = 0; i < n; ++i) {
        if (p[i] > inLevel) {
            const double t = static_cast<double>(i) / rate;
            // A sound that starts earlier still ends the search, so later peaks never become the
            // in point.
            if (t > 0.1) {
                clip.setAutoInPointInSeconds(t);
                clip.setAutoInPointActivated(true);
                clip.setAutoInPointFound(true);
            }
            break;
        }
    }
    // Stopping at 1 matters: j is unsigned, so j >= 0 would always hold.
    for (uint64_t j = n - 1; j >= 1; --j) {
        if (p[j] > outLevel) {
            clip.setAutoOutPointInSeconds(static_cast<double>(j) / rate);
            clip.setAutoOutPointActivated(true);
            clip.setAutoOutPointFound(true);
            break;
        }
    }
    if (updateAverageLevel)
        clip.setAverageAudioLevel(waveform->averageAudioLevel());
}
