/*
 * Subscribes to three kinds of player notification and sends each where it belongs. Status and
 * fade changes reach the playback as queued calls, while a volume change is written at once to the
 * instance and its clip.
 */
#include "PlayerNotificationRouter.h"

#include "PlaylistPlayback.h"

#include "audio/AUSoundPlayer.h"
#include "audio/PlaybackInstance.h"

#include <QMetaObject>

namespace {
// The result is null when the object carries no instance under this key, and both callers then
// drop the notification.
PlaybackInstancePtr instanceOf(const platform::Notification& n) {
    return n.object.toMap().value(QStringLiteral("playbackInstance")).value<PlaybackInstancePtr>();
}
} // namespace

PlayerNotificationRouter::PlayerNotificationRouter(PlaylistPlayback* playback,
                                                   platform::NotificationCenter& center)
    : mPlayback(playback) {
    // The observers keep a copy of this lambda and with it the router's address, so the router
    // must not move while they are registered.
    const auto queue = [this](const platform::Notification& n, const char* key, bool fade) {
        const PlaybackInstancePtr instance = instanceOf(n);
        if (!instance || !mPlayback)
            return;
        const int value = n.object.toMap().value(QLatin1String(key)).toInt();
        QPointer<PlaylistPlayback> playback = mPlayback;
        // Queued even when the notification comes on the playback's own thread, so the handler
        // runs from the event loop and not inside the call that posted it. The playback may be
        // deleted in between, hence the second test.
        QMetaObject::invokeMethod(
            playback.data(),
            [playback, instance, value, fade] {
                if (!playback)
                    return;
                if (fade)
                    playback->fadeStatusDidChange(instance, value);
                else
                    playback->playbackStatusDidChange(instance, value);
            },
            Qt::QueuedConnection);
    };
    mStatusToken = center.addObserver(
        AUSoundPlayer::PlaybackStatusDidChangeNotification, nullptr,
        [queue](const platform::Notification& n) { queue(n, "playbackStatusNumber", false); });
    mFadeToken =
        center.addObserver(AUSoundPlayer::FadeStatusDidChangeNotification, nullptr,
                           [queue](const platform::Notification& n) { queue(n, "fadeStatusNumber", true); });
    // The level an instance plays at belongs to the instance alone: no list is searched on the fade thread.
    mVolumeToken = center.addObserver(
        AUSoundPlayer::VolumeDidChangeNotification, nullptr, [](const platform::Notification& n) {
            const PlaybackInstancePtr instance = instanceOf(n);
            if (!instance)
                return;
            const double level = n.object.toMap().value(QStringLiteral("fadeVolume")).toDouble();
            instance->setFadeVolume(level);
            if (const auto clip = instance->soundClip())
                clip->setFadeVolume(static_cast<float>(level));
        });
}
