// Starts a clip's player on its level: a clip with a fade-in starts from silence, so that no block sounds
// at full level before the fade begins. Playlist and preset playback alike; main thread.
#pragma once

class PlaybackInstance;
class PlaylistPlaybackOutput;

class FadeInStart {
public:
    // A fade-in that is not a positive number of seconds means none: the clip starts at its level.
    static void startPlayer(PlaylistPlaybackOutput& out, PlaybackInstance& instance, int player,
                            double positionInSeconds, float level, double fadeInSeconds);
};
