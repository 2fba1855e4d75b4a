// How long a clip that is pushed aside fades out, for playlists and presets alike: each kind passes its own
// preference prefix ("playlist" or "preset"). Pure functions of a clip and the preferences; any thread.
#pragma once

#include <QString>

class SoundClip;

class FadeOutRule {
public:
    // The default-fade settings, in tenths of a second as the preferences hold them.
    struct Defaults {
        QString mode;
        double fadeDuration = 0.0;
        double limitFromEnd = 0.0;
    };
    // "<prefix>FadeOutMode", "<prefix>FadeDuration" and "<prefix>FadeLimitFromEnd" from the preferences.
    static Defaults defaultsWithPrefix(const QString& prefix);

    // Seconds of fade-out for the clip at that position, or -1 when it plays on ("Never", or "Auto" within
    // the limit of its file's end; the limit is measured to the media end, not the out point).
    static double fadeOutDuration(const SoundClip& clip, double position, const Defaults& defaults);
    static double fadeOutDuration(const QString& mode, double fadeDurationTenths, double limitTenths,
                                  double mediaDuration, double position);
};
