#include "FadeInStart.h"

#include "PlaylistPlaybackOutput.h"

#include <cmath>

void FadeInStart::startPlayer(PlaylistPlaybackOutput& out, PlaybackInstance& instance, int player,
                              double positionInSeconds, float level, double fadeInSeconds) {
    const bool fadesIn = std::isfinite(fadeInSeconds) && fadeInSeconds > 0.0;
    // The level is in place before the player starts: the fade thread would set it too late.
    instance.setFadeVolume(fadesIn ? 0.0 : level);
    out.setSoundPlayerVolume(fadesIn ? 0.0f : level, player);
    out.startPlayback(player, positionInSeconds);
    if (fadesIn)
        out.fade(0.0f, level, fadeInSeconds, player, false);
}
