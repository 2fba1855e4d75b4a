// Brings the engine players' status, fade and volume notifications to one playlist's playback. Players post
// on the main, fade and relay threads: levels go straight into the (atomic) instance, the rest is queued
// to the main thread, so the playback never changes its lists while it walks them.
#pragma once

#include "platform/NotificationCenter.h"

#include <QPointer>

class PlaylistPlayback;

class PlayerNotificationRouter {
public:
    PlayerNotificationRouter(PlaylistPlayback* playback, platform::NotificationCenter& center);

private:
    QPointer<PlaylistPlayback> mPlayback;
    platform::ObserverToken mStatusToken;
    platform::ObserverToken mFadeToken;
    platform::ObserverToken mVolumeToken;
};
