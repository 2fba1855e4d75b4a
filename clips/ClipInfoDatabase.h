// Remembers every analysed media file across documents and launches: the completed clip under its
// media-item ID (in "SoundClipsDatabase.xml") and the file's waveform ("Waveforms/<ID>.wfd"). Any thread:
// the clips and the waveforms each have their own lock (taken in that order when both are needed); saves
// run on one saver thread of the database's own, and recomputations after a level change on its pool.
#pragma once

#include "clips/SoundClip.h"
#include "clips/WaveformData.h"
#include "platform/NotificationCenter.h"

#include <QMap>
#include <QString>
#include <QThreadPool>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class ClipInfoDatabase {
public:
    static inline const QString DatabaseFileName = QStringLiteral("SoundClipsDatabase.xml");
    static inline const QString UnreadableDatabaseFileName =
        QStringLiteral("SoundClipsDatabase.unreadable.xml");
    static inline const QString WaveformsFolderName = QStringLiteral("Waveforms");
    static inline const QString AutoInOutLevelDidChangeNotification =
        QStringLiteral("autoInOutLevelDidChange");

    // Opens the database in the folder (made, with "Waveforms", when missing). A file that cannot be read
    // is moved aside as "SoundClipsDatabase.unreadable.xml" and the database starts empty.
    explicit ClipInfoDatabase(const QString& dataFolderPath);
    // Writes a pending save before it returns.
    ~ClipInfoDatabase();
    ClipInfoDatabase(const ClipInfoDatabase&) = delete;
    ClipInfoDatabase& operator=(const ClipInfoDatabase&) = delete;

    QString dataFolderPath() const { return mDataFolderPath; }
    QString dataFilePath() const { return mDataFilePath; }
    QString waveformsDirectoryPath() const { return mWaveformsDirectoryPath; }

    // Media-item IDs become file names: only the form "XXXX-XXXX-XXXX-XXXX-XXXX-0000" is accepted.
    static bool isValidMediaItemUniqueID(const QString& mediaItemID);
    static QString mediaItemUniqueIDForClipAtPath(const QString& path);

    SoundClipPtr soundClipWithMediaItemUniqueID(const QString& mediaItemID) const;
    QMap<QString, SoundClipPtr> soundClips() const;
    // Stores the clip itself (not a copy) under its media-item ID, replacing any entry, then saves. A clip
    // without an ID is not stored.
    void addSoundClip(const SoundClipPtr& clip);
    // As addSoundClip, but saves also when the clip has no ID.
    void refreshSoundClip(const SoundClipPtr& clip);

    // The cached waveform, else the one read from its file (and cached), else null.
    WaveformDataPtr waveformDataForMediaItemWithUniqueID(const QString& mediaItemID);
    // Caches the waveform and writes its file atomically.
    void setWaveformData(const WaveformDataPtr& waveform, const QString& mediaItemID);
    void removeWaveformDataForMediaItemWithUniqueID(const QString& mediaItemID);

    // Asks the saver thread to write the archive; returns at once. Saves asked for while one is written
    // are folded into the next.
    void saveDatabase();
    // Blocks until every save asked for so far is written (tests, shutdown).
    void waitForPendingSaves();
    // Recomputes the automatic points of every stored clip from its waveform at the new levels (amplitude
    // ratios) on the database's pool, then saves. Also run for "autoInOutLevelDidChange".
    void autoInOutLevelDidChange(double inLevel, double outLevel);
    void waitForRecomputations();

    // How many waveform files were read (tests).
    int waveformFileReads() const;

private:
    void open();
    void saverLoop();
    bool writeArchive();
    QString waveformPath(const QString& mediaItemID) const;

    const QString mDataFolderPath;
    const QString mDataFilePath;
    const QString mWaveformsDirectoryPath;

    mutable std::mutex mSoundClipsLock;
    QMap<QString, SoundClipPtr> mSoundClips;
    mutable std::mutex mWaveformsLock;
    QMap<QString, WaveformDataPtr> mWaveforms;
    int mWaveformFileReads = 0; // guarded by mWaveformsLock

    std::mutex mSaveMutex;
    std::condition_variable mSaveCondition;
    uint64_t mSavesRequested = 0; // guarded by mSaveMutex
    uint64_t mSavesWritten = 0;   // guarded by mSaveMutex
    bool mStopping = false;       // guarded by mSaveMutex
    std::thread mSaver;

    QThreadPool mAutoInOutLevelQueue;
    platform::ObserverToken mLevelObserver;
};
