#include "FadeInStart.h"

#include "PlaylistPlaybackOutput.h"

#include <cmath>

void FadeInStart::startPlayer(PlaylistPlaybackOutput& out, PlaybackInstance& instance, int player,
                              double positionInSeconds, float level, double fadeInSeconds) {
    const bool fadesIn = std::isfinite(fadeInSeconds) && fadeInSeconds > 0.0;
    // The levels are in place before the player starts: the fade thread would set them too late.
    instance.setFadeVolume(fadesIn ? 0.0 : level);
    out.setStartLevels(level, fadesIn ? 0.0f : 1.0f, player);
    out.startPlayback(player, positionInSeconds);
    if (fadesIn)
        out.fadeEnvelope(1.0f, fadeInSeconds, player, false);
}
