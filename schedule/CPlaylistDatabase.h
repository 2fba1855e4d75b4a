// The process-wide cache of playlist durations, keyed by playlist path and stamped with the playlist file's
// modification date, kept in "Playlist Database.xml" in the data folder. Any thread: schedule readers look
// durations up at once while the main thread saves; one lock covers each lookup (measuring included) and
// each save.
#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>

class CPlaylistDatabase {
public:
    // Measures one playlist file: its total duration in seconds and how many of its media files are missing.
    using Measurer = std::function<double(const QString& playlistPath, int* missingClips)>;

    static inline const QString ModificationDateKey = QStringLiteral("Modification Date");
    static inline const QString DurationKey = QStringLiteral("Duration");
    static inline const QString MissingClipsKey = QStringLiteral("Missing Clips");

    // Reads the file at once. The default measurer reads the playlist file and looks at its media files.
    explicit CPlaylistDatabase(QString databasePath = defaultDatabasePath(), Measurer measurer = {});

    // The process-wide instance the application controller makes at launch; none before and after.
    static CPlaylistDatabase* shared();
    static void setShared(CPlaylistDatabase* database);

    static QString defaultDatabasePath();
    QString databasePath() const { return mDatabasePath; }

    // A file that does not hold a dictionary leaves the cache as it is.
    void readDatabase();
    // Atomic; a failure is silent (the cache is measured again next time).
    void saveDatabase();

    // No file at the path: 0.0 with the count untouched.
    double playlistDuration(const QString& playlistPath, int* missingClips);

    QVariantMap knownPlaylists() const;

private:
    const QString mDatabasePath;
    const Measurer mMeasurer;
    mutable std::mutex mMutex;
    QVariantMap mKnownPlaylists;
};
