/*
 * Builds and tests the map by which a window that starts a clip asks others on the same output to
 * fade theirs. make writes the keys that asksToFade reads back, so both must change together.
 */
#include "FadeOthersRequest.h"

QVariantMap FadeOthersRequest::make(int playbackRequest, const QString& outputUniqueID, QObject* sender) {
    QVariantMap request;
    request.insert(QStringLiteral("PlaybackRequest"), playbackRequest);
    // Without an output the sender names neither output nor itself.
    if (outputUniqueID.isEmpty())
        return request;
    request.insert(QStringLiteral("ConfiguredOutputUniqueID"), outputUniqueID);
    request.insert(QStringLiteral("PlaylistWindowController"), QVariant::fromValue(sender));
    return request;
}

bool FadeOthersRequest::asksToFade(const QVariantMap& request, const QObject* receiver,
                                   const QString& outputUniqueID) {
    if (request.value(QStringLiteral("PlaylistWindowController")).value<QObject*>() == receiver)
        return false;
    if (request.value(QStringLiteral("PlaybackRequest")).toInt() != playRequest)
        return false;
    // A request made without an output lacks this key; the validity test keeps it from matching a
    // receiver whose own ID is empty.
    const QVariant output = request.value(QStringLiteral("ConfiguredOutputUniqueID"));
    return output.isValid() && output.toString() == outputUniqueID;
}
