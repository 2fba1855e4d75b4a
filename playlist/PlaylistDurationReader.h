// Total playing time of a stored playlist, without opening it as a document: the scheduler's duration
// cache calls it on any thread, so it touches no document and takes its file look-ups as arguments.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <optional>

class PlaylistMeasurement;

class PlaylistDurationReader {
public:
    // The modification date of the file at a path; nothing when there is no file.
    using ModificationDate = std::function<std::optional<QDateTime>(const QString& path)>;
    // The path that bookmark data stands for; empty when it does not resolve.
    using BookmarkResolver = std::function<QString(const QByteArray& bookmark)>;
    using Log = std::function<void(const QString& line, bool isProblem)>;

    // root: the parsed file. Answers the sum of the clips' lengths; missingClips counts the clips whose
    // media file is gone. A root that is not a dictionary answers 0. A stop ends the sum at the next clip.
    static double duration(const QVariant& root, const QString& playlistPath, int* missingClips,
                           const ModificationDate& modificationDate, const Log& log,
                           const BookmarkResolver& resolveBookmark = {},
                           const std::atomic<bool>* mustStop = nullptr);

    // Far beyond what the program writes for the largest library it takes.
    static constexpr qint64 MaximumPlaylistFileBytes = qint64(64) << 20;

    // The playlist file at a path, with the file system's dates, the shared bookmark resolution and the
    // as-run log (the measurement's, when given, which also stops it); a file that cannot be read is logged
    // and counts 0.
    static double durationOfPlaylistFile(const QString& playlistPath, int* missingClips,
                                         const PlaylistMeasurement* measurement = nullptr);

    // Property-list dates hold whole seconds and file times nanoseconds: equal within the second.
    static bool sameModificationDate(const QDateTime& fileDate, const QDateTime& storedDate);

    // The modification date of a file on disk.
    static std::optional<QDateTime> fileModificationDate(const QString& path);
};
