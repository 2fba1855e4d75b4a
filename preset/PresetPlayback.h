// One playback a preset window started: the engine's playback instance and the output it plays on, kept
// so that it is faded and stopped there even after the window moved to another output. Main thread; the
// instance's level is atomic for the fade threads.
#pragma once

#include "audio/PlaybackInstance.h"

#include <QString>

struct PresetPlayback {
    PlaybackInstancePtr instance;
    QString outputUniqueID;

    SoundClipPtr clip() const { return instance->soundClip(); }
    int playerIndex() const { return int(instance->soundPlayerIndex()); }
    double fadeVolume() const { return instance->fadeVolume(); }
    void setFadeVolume(double volume) const { instance->setFadeVolume(volume); }
};
