// The "PlaybackControlsPushed" message that a playlist or preset window posts when it starts a clip with its
// fade-others option on, and the test each receiver applies before fading its own clips. Any thread.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class FadeOthersRequest {
public:
    static QString notificationName() { return QStringLiteral("PlaybackControlsPushed"); }
    static constexpr int playRequest = 3;

    // The notification's object; every kind of sender goes under the key "PlaylistWindowController".
    static QVariantMap make(int playbackRequest, const QString& outputUniqueID, QObject* sender);
    // True when a window that is `receiver`, playing on `outputUniqueID`, must fade its clips: another
    // window started a clip on the same output.
    static bool asksToFade(const QVariantMap& request, const QObject* receiver,
                           const QString& outputUniqueID);
};
