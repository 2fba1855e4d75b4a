// One playback a preset window started: the clip, the output and player that play it, and the player's
// level. The fade threads write fadeVolume while the main thread reads it, hence the atomic.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class SoundClip;

struct PresetPlayback {
    std::shared_ptr<SoundClip> clip;
    // Kept so that the playback is faded and stopped on its own output after the window changed outputs.
    QString outputUniqueID;
    int playerIndex = -1;
    // The preset player that started it; handlers on the fade threads check it without touching any list.
    const void* owner = nullptr;
    // The same player, for the reports an output forwards on the main thread.
    QPointer<QObject> listener;
    std::atomic<double> fadeVolume{1.0};
};
