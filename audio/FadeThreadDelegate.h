// What a fade asks of its player. setSoundPlayerVolume and currentPlaybackStatus are called on the fade's own
// thread; signalFadeStatusChanged arrives on the main thread.
#pragma once

class FadeThreadDelegate {
public:
    virtual ~FadeThreadDelegate() = default;
    virtual int setSoundPlayerVolume(float level) = 0;
    // The level a fade lands on, at its end or cancelled: one like the others, unless the player keeps apart
    // what a fade still moves from what it has left.
    virtual int landSoundPlayerVolume(float level) { return setSoundPlayerVolume(level); }
    // 0 stopped, 1 paused, 2 playing; 3 counts as stopped. A clip whose output takes nothing (its device
    // failed or stalled) is held as a paused one is.
    virtual int currentPlaybackStatus() = 0;
    // 0 no fade, 1 fading in, 2 fading out; fadeStopsAtEnd is the reporting fade's own flag.
    virtual void signalFadeStatusChanged(int status, bool fadeStopsAtEnd) = 0;
};
