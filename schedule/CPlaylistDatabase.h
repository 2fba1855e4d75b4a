// The process-wide cache of playlist durations, keyed by playlist path and stamped with the playlist file's
// modification date, kept in "Playlist Database.xml" in the data folder. Any thread: schedule readers look
// durations up at once while the main thread saves. One lock covers the dictionary, never a file: a
// playlist on a share that stops answering holds up only the reader that measures it, never a save.
#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class PlaylistMeasurement;

class CPlaylistDatabase {
public:
    // Measures one playlist file: its total duration in seconds and how many of its media files are missing.
    // The measurement (none from the main thread) may stop it and takes its lines.
    using Measurer = std::function<double(const QString& playlistPath, int* missingClips,
                                          const PlaylistMeasurement* measurement)>;

    static inline const QString ModificationDateKey = QStringLiteral("Modification Date");
    static inline const QString DurationKey = QStringLiteral("Duration");
    static inline const QString MissingClipsKey = QStringLiteral("Missing Clips");

    // Reads the file at once. The default measurer reads the playlist file and looks at its media files.
    explicit CPlaylistDatabase(QString databasePath = defaultDatabasePath(), Measurer measurer = {});

    // The process-wide instance the application controller makes at launch; none before and after. A
    // measurement still running at quit keeps the instance it asked until it ends.
    static std::shared_ptr<CPlaylistDatabase> shared();
    static void setShared(std::shared_ptr<CPlaylistDatabase> database);

    static QString defaultDatabasePath();
    QString databasePath() const { return mDatabasePath; }

    // A file that does not hold a dictionary leaves the cache as it is.
    void readDatabase();
    // Atomic; a failure is silent (the cache is measured again next time).
    void saveDatabase();

    // No file at the path: 0.0 with the count untouched. A measurement stopped before its end answers 0.0
    // and leaves no entry.
    double playlistDuration(const QString& playlistPath, int* missingClips,
                            const PlaylistMeasurement* measurement = nullptr);

    QVariantMap knownPlaylists() const;

private:
    // The entry's duration when it stands for the file as it is now. Under the lock.
    std::optional<double> knownDuration(const QString& playlistPath, const QDateTime& modified) const;

    const QString mDatabasePath;
    const Measurer mMeasurer;
    mutable std::mutex mMutex;
    std::condition_variable mMeasured;
    QVariantMap mKnownPlaylists;
    // Paths being measured, without the lock.
    QSet<QString> mMeasuring;
};
