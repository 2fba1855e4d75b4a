/*
 * Adds up how long the clips of a stored playlist play, from the values in the playlist file and
 * the dates of the media files, without opening the media. The file-based entry point reads the
 * property list and hands it on with the real dates, bookmarks and log. The sum then finds each
 * clip's path, compares its file date with the stored one, and adds either the stored length or
 * one cut to the media's end.
 */
#include "PlaylistDurationReader.h"

#include "PlaylistFile.h"
#include "PlaylistMeasurement.h"

#include "core/AsRunLog.h"
#include "platform/Bookmark.h"
#include "platform/PropertyList.h"

#include <QFileInfo>

#include <cmath>

double PlaylistDurationReader::durationOfPlaylistFile(const QString& playlistPath, int* missingClips,
                                                      const PlaylistMeasurement* measurement) {
    const auto log = [measurement](const QString& line, bool isProblem) {
        if (measurement)
            measurement->log(line, isProblem);
        else
            AsRunLog::shared().writeStringToLog(line, isProblem);
    };
    // An unreadable file (a FIFO, a device, one far larger than any playlist) reads as no dictionary,
    // which counts 0.
    QString error;
    const QVariant root =
        platform::PropertyList::readFile(playlistPath, &error, nullptr, MaximumPlaylistFileBytes);
    if (!root.isValid())
        log(QStringLiteral("Cannot measure the playlist: %1").arg(AsRunLog::cleanedValue(error)), true);
    return duration(
        root, playlistPath, missingClips, &fileModificationDate, log,
        [](const QByteArray& bookmark) {
            // A stale bookmark counts as unresolved, so the sum falls back to the path stored
            // beside it.
            const auto resolved = platform::Bookmark::resolve(bookmark);
            return resolved && !resolved->isStale ? resolved->path : QString();
        },
        measurement ? measurement->stopFlag() : nullptr);
}

bool PlaylistDurationReader::sameModificationDate(const QDateTime& fileDate, const QDateTime& storedDate) {
    // Two invalid dates do not match either, so a clip without a usable date is treated as
    // changed.
    if (!fileDate.isValid() || !storedDate.isValid())
        return false;
    // A writer may round or truncate the fraction, so compare within one second.
    return qAbs(fileDate.msecsTo(storedDate)) < 1000;
}

std::optional<QDateTime> PlaylistDurationReader::fileModificationDate(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return std::nullopt;
    return info.lastModified();
}

double PlaylistDurationReader::duration(const QVariant& root, const QString& playlistPath, int* missingClips,
                                        const ModificationDate& modificationDate, const Log& log,
                                        const BookmarkResolver& resolveBookmark,
                                        const std::atomic<bool>* mustStop) {
    if (log)
        log(QStringLiteral("Computing playlist duration..."), false);
    int missing = 0;
    double total = 0.0;
    const auto file = PlaylistFile::fromPropertyList(root);
    if (file) {
        for (const QVariantMap& clip : file->clips) {
            // Relaxed order is enough, as the flag only ends the loop and guards no other data.
            // The clips summed so far still count in the result.
            if (mustStop && mustStop->load(std::memory_order_relaxed))
                break;
            const auto real = [&clip](const char* key) {
                return PlaylistFile::realValue(clip.value(QString::fromLatin1(key))).value_or(0.0);
            };
            const auto flag = [&clip](const char* key) {
                return PlaylistFile::boolValue(clip.value(QString::fromLatin1(key))).value_or(false);
            };
            QString path;
            if (resolveBookmark) {
                if (const auto bookmark =
                        PlaylistFile::dataValue(clip.value(QStringLiteral("mediaFileBookmarkData"))))
                    path = resolveBookmark(*bookmark);
            }
            if (path.isEmpty())
                path = PlaylistFile::stringValue(clip.value(QStringLiteral("mediaFilePath")))
                           .value_or(QString());
            // A clip with neither a bookmark path nor a stored path adds nothing and is not
            // counted as missing.
            if (path.isEmpty())
                continue;

            double in = real("inPointInSeconds");
            double out = real("outPointInSeconds");
            double stored = real("durationInSeconds");
            const double media = real("mediaDurationInSeconds");
            const auto fileDate = modificationDate ? modificationDate(path) : fileModificationDate(path);
            if (fileDate) {
                const auto storedDate =
                    PlaylistFile::dateValue(clip.value(QStringLiteral("mediaLastModificationDate")));
                // The cut below relies on the stored media length, which may not describe a file
                // that has changed since, so such a clip adds its stored length as it is.
                if (!storedDate || !sameModificationDate(*fileDate, *storedDate)) {
                    if (log)
                        log(QStringLiteral("Updating data for movie: '%1'").arg(path), false);
                    total += stored;
                    continue;
                }
            } else {
                if (log)
                    log(QStringLiteral("File '%1' is missing in playlist '%2'!").arg(path, playlistPath),
                        true);
                // With the points and the stored length at 0, the clip passes through the code
                // below and adds nothing.
                ++missing;
                in = out = stored = 0.0;
            }
            // The in point is checked under hasOutPoint and the out point under hasInPoint; stored
            // durations of existing files depend on this pairing, so it stays.
            bool substituted = false;
            double playIn = in;
            double playOut = out;
            if (flag("hasOutPoint") && in > media) {
                playIn = media;
                substituted = true;
            }
            if (flag("hasInPoint") && out > media) {
                playOut = media;
                substituted = true;
            }
            // With in 10, out 200, a media length of 180, a stored length of 190 and hasInPoint
            // set, the out point becomes 180 and the clip adds 170. If no point was cut, the
            // stored length counts, even where it differs from out less in.
            total += substituted ? playOut - playIn : stored;
        }
    }
    if (missingClips)
        *missingClips = missing;
    // Huge stored lengths can add up beyond any length of time: such a playlist measures as unreadable.
    return std::isfinite(total) ? total : 0.0;
}
