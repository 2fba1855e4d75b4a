// Remembers every analysed media file across documents and launches: the completed clip under its
// media-item ID (in "SoundClipsDatabase.xml") and the file's waveform ("Waveforms/<ID>.wfd"). Any thread:
// the clips and the waveforms each have their own lock (taken in that order when both are needed). The
// file is read on a loader thread of the database's own, so that opening returns at once; saves are
// folded and written on its saver thread, and recomputations after a level change run on its pool.
#pragma once

#include "clips/SoundClip.h"
#include "clips/WaveformData.h"
#include "platform/NotificationCenter.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <chrono>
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

    // Opens the database in the folder (made, with "Waveforms", when missing) and returns at once: the
    // file is read in the background. A file that cannot be read is moved aside as
    // "SoundClipsDatabase.unreadable.xml" (".unreadable.1.xml" and on when that is taken, so that each one
    // is kept) and the database starts empty. What stands where the folders belong is set aside.
    explicit ClipInfoDatabase(const QString& dataFolderPath);
    // Writes a pending save before it returns. A read still running is abandoned when nothing was stored
    // meanwhile; otherwise it is finished, so that the clips stored meanwhile are written with the rest.
    ~ClipInfoDatabase();
    ClipInfoDatabase(const ClipInfoDatabase&) = delete;
    ClipInfoDatabase& operator=(const ClipInfoDatabase&) = delete;

    QString dataFolderPath() const { return mDataFolderPath; }
    QString dataFilePath() const { return mDataFilePath; }
    QString waveformsDirectoryPath() const { return mWaveformsDirectoryPath; }

    // Media-item IDs become file names: only the form "XXXX-XXXX-XXXX-XXXX-XXXX-0000" is accepted.
    static bool isValidMediaItemUniqueID(const QString& mediaItemID);
    static QString mediaItemUniqueIDForClipAtPath(const QString& path);

    bool isLoaded() const;
    // Blocks until the file has been read (or the read was abandoned), or until *cancelled is set (false).
    bool waitUntilLoaded(const std::atomic<bool>* cancelled = nullptr) const;

    // Both wait until the file has been read, so that no clip is analysed again because the database was
    // late: call them from workers, not from the main thread.
    SoundClipPtr soundClipWithMediaItemUniqueID(const QString& mediaItemID) const;
    // The same, but gives up (null, *wasCancelled true) as soon as *cancelled is set while it waits.
    SoundClipPtr soundClipWithMediaItemUniqueID(const QString& mediaItemID,
                                                const std::atomic<bool>* cancelled, bool* wasCancelled) const;
    QMap<QString, SoundClipPtr> soundClips() const;
    // Stores the clip itself (not a copy) under its media-item ID, replacing any entry, then saves. A clip
    // without an ID is not stored. Never waits for the file to be read: a clip stored before then wins
    // over the one read for the same ID.
    void addSoundClip(const SoundClipPtr& clip);
    // As addSoundClip, but saves also when the clip has no ID.
    void refreshSoundClip(const SoundClipPtr& clip);

    // The cached waveform, else the one read from its file (and cached), else null.
    WaveformDataPtr waveformDataForMediaItemWithUniqueID(const QString& mediaItemID);
    // The same for the clip's file, null too when it does not cover the clip's length (no points for a
    // 5 s clip): as missing, the clip is analysed again and the waveform replaced. Setting *cancelled ends
    // a long reading of the file early (null then).
    WaveformDataPtr waveformDataForClip(const SoundClip& clip, const std::atomic<bool>* cancelled = nullptr);
    // The same, but a waveform read from its file is not cached: a look through a whole library or playlist
    // keeps one waveform in memory at a time.
    WaveformDataPtr waveformDataForClipWithoutKeeping(const SoundClip& clip,
                                                      const std::atomic<bool>* cancelled = nullptr);
    // Whether the item's waveform is cached or in a file that reads, read without caching it.
    bool hasWaveformDataForMediaItemWithUniqueID(const QString& mediaItemID,
                                                 const std::atomic<bool>* cancelled = nullptr);
    // Caches the waveform and writes its file atomically.
    void setWaveformData(const WaveformDataPtr& waveform, const QString& mediaItemID);
    void removeWaveformDataForMediaItemWithUniqueID(const QString& mediaItemID);

    // Asks the saver thread to write the archive; returns at once. The saver waits a little for more
    // requests and writes at most once per saveInterval; every request meanwhile is folded into one write.
    void saveDatabase();
    // Writes every save asked for so far at once and blocks until it is written (tests, shutdown).
    void waitForPendingSaves();
    static constexpr std::chrono::milliseconds SaveDelay{500};
    static constexpr std::chrono::milliseconds SaveInterval{5000};

    struct SaveStatistics {
        int writes = 0;
        double cpuSeconds = 0; // spent by the saver thread on writing
    };
    SaveStatistics saveStatistics() const;
    // Recomputes the automatic points of every stored clip from its waveform at the new levels (amplitude
    // ratios) on the database's pool, then saves; one waveform at a time is in memory (those not cached are
    // read and let go). Destroying the database stops it. Also run for "autoInOutLevelDidChange".
    void autoInOutLevelDidChange(double inLevel, double outLevel);
    void waitForRecomputations();

    // How many waveform files were read (tests).
    int waveformFileReads() const;

    // The clips of the library file's bytes, as the database reads them: readable false when the archive
    // cannot be read, complete false when *abandon was set meanwhile (nothing then).
    static QMap<QString, SoundClipPtr> clipsFromArchive(QByteArray data, const std::atomic<bool>* abandon,
                                                        bool& complete, bool& readable);

private:
    void load();
    // The clips in the file; empty when there is no file, it cannot be read, or the read was abandoned.
    QMap<QString, SoundClipPtr> readFile(bool& complete);
    void saverLoop();
    bool writeArchive();
    QString waveformPath(const QString& mediaItemID) const;
    // The cached waveform, else the one in its file, cached when it is to be kept.
    WaveformDataPtr waveform(const QString& mediaItemID, bool keep,
                             const std::atomic<bool>* cancelled = nullptr);

    const QString mDataFolderPath;
    const QString mDataFilePath;
    const QString mWaveformsDirectoryPath;

    mutable std::mutex mSoundClipsLock;
    QMap<QString, SoundClipPtr> mSoundClips;
    mutable std::mutex mWaveformsLock;
    QMap<QString, WaveformDataPtr> mWaveforms;
    int mWaveformFileReads = 0; // guarded by mWaveformsLock
    // The IDs whose files are being read to be kept, outside the lock; guarded by mWaveformsLock.
    QSet<QString> mWaveformsBeingRead;
    std::condition_variable mWaveformReadDone;

    mutable std::mutex mLoadMutex;
    mutable std::condition_variable mLoadCondition;
    bool mLoadDone = false;      // guarded by mLoadMutex
    bool mLoadAbandoned = false; // guarded by mLoadMutex
    std::atomic<bool> mAbandonLoad{false};
    std::thread mLoader;

    mutable std::mutex mSaveMutex;
    std::condition_variable mSaveCondition;
    uint64_t mSavesRequested = 0;                                 // guarded by mSaveMutex
    uint64_t mSavesWritten = 0;                                   // guarded by mSaveMutex
    uint64_t mFlushUpTo = 0;                                      // guarded by mSaveMutex
    std::chrono::steady_clock::time_point mFirstUnwrittenRequest; // guarded by mSaveMutex
    std::chrono::steady_clock::time_point mLastWrite;             // guarded by mSaveMutex
    SaveStatistics mSaveStatistics;                               // guarded by mSaveMutex
    bool mStopping = false;                                       // guarded by mSaveMutex
    std::thread mSaver;

    std::atomic<bool> mStopRecomputations{false};
    QThreadPool mAutoInOutLevelQueue;
    platform::ObserverToken mLevelObserver;
};
