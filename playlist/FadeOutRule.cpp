/*
 * Turns a clip's fade-out settings, or the defaults for its kind, into seconds of fade-out, or -1
 * for playing on. The clip overload picks whose three settings apply and hands them on, still in
 * tenths of a second, to the overload that decides.
 */
#include "FadeOutRule.h"

#include "clips/SoundClip.h"
#include "core/UserDefaults.h"

#include <algorithm>
#include <cmath>

FadeOutRule::Defaults FadeOutRule::defaultsWithPrefix(const QString& prefix) {
    const UserDefaults& defaults = UserDefaults::sharedUserDefaults();
    return {defaults.stringForKey(prefix + QStringLiteral("FadeOutMode")),
            defaults.doubleForKey(prefix + QStringLiteral("FadeDuration")),
            defaults.doubleForKey(prefix + QStringLiteral("FadeLimitFromEnd"))};
}

double FadeOutRule::fadeOutDuration(const SoundClip& clip, double position, const Defaults& defaults) {
    if (clip.useDefaultFadeOut())
        return fadeOutDuration(defaults.mode, defaults.fadeDuration, defaults.limitFromEnd,
                               clip.mediaDurationInSeconds(), position);
    return fadeOutDuration(clip.fadeOutMode(), clip.fadeOutDuration(), clip.limitFromEnd(),
                           clip.mediaDurationInSeconds(), position);
}

double FadeOutRule::fadeOutDuration(const QString& mode, double fadeDurationTenths, double limitTenths,
                                    double mediaDuration, double position) {
    // A duration that is not a finite positive number (a hand-edited file or preference) is no fade.
    const double duration =
        std::isfinite(fadeDurationTenths) ? std::max(0.0, fadeDurationTenths / 10.0) : 0.0;
    if (mode == QLatin1String("Always"))
        return duration;
    // With a limit of 50 tenths, a 60-second file at 54.0 has 6 seconds left and fades; at 56.0
    // only 4 are left, so it plays on.
    if (mode == QLatin1String("Auto"))
        return mediaDuration - position >= limitTenths / 10.0 ? duration : -1.0;
    return -1.0;
}
