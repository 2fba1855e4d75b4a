// Clips on the clipboard and in drags: the clip type that playlist and preset windows write and read,
// the clips' file paths as text and as file URLs, music-application track drags, and the window that
// last wrote rows. Main thread.
#pragma once

#include "clips/SoundClip.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QMimeData;
class QObject;

class ClipPasteboard {
public:
    static QString clipMimeType() {
        return QStringLiteral("application/x-OmbrelSoundClipPasteboardDataType");
    }
    static QString musicTracksMimeType() {
        return QStringLiteral("application/x-CorePasteboardFlavorType 0x6974756E");
    }
    static QString promisedFileMimeType() {
        return QStringLiteral("application/x-com.apple.pasteboard.promised-file-url");
    }
    // What the playlist table takes as a drop.
    static QStringList acceptedDropTypes();

    // The three forms of copied rows: the clips with the source document's type, the paths joined by "\r"
    // as text, and the paths as file URLs. Clips without a file add no path.
    static QMimeData* mimeDataForClips(const QList<SoundClipPtr>& clips, const QString& documentType);
    // "DocumentType" of the clip data, empty when there is none.
    static QString documentType(const QMimeData* data);
    // New clips (each with its own run-time ID) from the clip data; nothing when it is missing or broken.
    static std::optional<QList<SoundClipPtr>> clips(const QMimeData* data);
    // Local files on the pasteboard, sorted by path ignoring case.
    static QList<QUrl> sortedFileURLs(const QMimeData* data);
    // The track files of a music-application drag (its property list), in playlist and item order.
    static QList<QUrl> musicTrackURLs(const QByteArray& propertyList);

    // The playlist window that last copied or dragged rows; reads as none once it is gone.
    static void setLastCopySource(QObject* source);
    static QObject* lastCopySource();
};
