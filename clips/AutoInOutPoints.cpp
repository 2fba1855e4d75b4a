#include "clips/AutoInOutPoints.h"

void AutoInOutPoints::findPointsForClip(SoundClip& clip, const WaveformData* waveform, double inLevel,
                                        double outLevel, bool updateAverageLevel) {
    const uint64_t n = waveform ? waveform->pointsCount() : 0;
    const double duration = waveform ? waveform->durationInSeconds() : 0;
    if (n < 100 || duration < 1.0) {
        clip.setAutoInPointActivated(false);
        clip.setAutoOutPointActivated(false);
        clip.setAutoInPointFound(false);
        clip.setAutoOutPointFound(false);
        return;
    }
    const float* p = waveform->points();
    const double rate = static_cast<double>(n) / duration;
    for (uint64_t i = 0; i < n; ++i) {
        if (p[i] > inLevel) {
            const double t = static_cast<double>(i) / rate;
            if (t > 0.1) {
                clip.setAutoInPointInSeconds(t);
                clip.setAutoInPointActivated(true);
                clip.setAutoInPointFound(true);
            }
            break;
        }
    }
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
