/*
 * Reads each restart file in a folder, opens the playlist it names and starts it at the saved
 * position. The first form holds the loop and acts through the functions it is given; the second
 * supplies them from the document controller and the system log. Opening may finish later, so the
 * position travels inside the completion.
 */
#include "PlaybackResumer.h"

#include "PlaylistDocument.h"

#include "platform/DocumentController.h"
#include "platform/PlistValue.h"
#include "platform/PropertyList.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

int PlaybackResumer::resumePlayback(const QString& folder, const Opener& open, const Starter& start,
                                    const Logger& log) {
    int requests = 0;
    const QDir dir(folder);
    // The names are listed before the loop, so deleting files inside it does not disturb the walk.
    const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString filePath = dir.filePath(name);
        const QVariantMap contents = platform::PropertyList::readFile(filePath).toMap();
        const QUrl url(contents.value(QStringLiteral("Path")).toString());
        // The address comes from a file on disk: only a local playlist file may be opened from it.
        const QString local = url.isLocalFile() ? url.toLocalFile() : QString();
        // A file that yields no contents also ends here and is deleted without a log line.
        if (local.isEmpty() || !QFileInfo(local).isFile()) {
            if (!contents.isEmpty())
                log(QStringLiteral("Resume playback skipped \"%1\": not a local playlist file")
                        .arg(contents.value(QStringLiteral("Path")).toString()));
            QFile::remove(filePath);
            continue;
        }
        // A negative position means the start: -2.5 becomes 0.0.
        const double position =
            std::max(0.0, platform::PlistValue::doubleValue(contents.value(QStringLiteral("ItemPosition"))));
        ++requests;
        open(QUrl::fromLocalFile(local), [start, position](platform::Document* document) {
            if (document)
                start(document, position);
        });
        // Deleted whether or not the opening succeeds, so a playlist that fails to open is not
        // tried again next time.
        QFile::remove(filePath);
    }
    return requests;
}

int PlaybackResumer::resumePlayback(const QString& folder, platform::DocumentController& controller) {
    // Becomes null when the controller is destroyed; the opener then returns without calling its
    // completion.
    QPointer<platform::DocumentController> guarded(&controller);
    const Opener open = [guarded](const QUrl& url, OpenCompletion completion) {
        if (!guarded)
            return;
        guarded->openDocumentWithContentsOfURL(
            url, true, [completion](platform::Document* document, bool, const QString& error) {
                if (!document && !error.isEmpty())
                    platform::SystemLog::write(QStringLiteral("Resume playback: %1").arg(error));
                completion(document);
            });
    };
    const Starter start = [](platform::Document* document, double position) {
        // A preset opens but does not start.
        if (auto* playlist = qobject_cast<PlaylistDocument*>(document))
            playlist->startPlaybackAtAbsolutePosition(position, false, false);
    };
    return resumePlayback(folder, open, start, [](const QString& line) { platform::SystemLog::write(line); });
}
