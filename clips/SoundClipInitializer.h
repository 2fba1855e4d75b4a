// Turns dropped or chosen files into new clips and completes them in the background: duration, tags,
// artwork, waveform and automatic points, cached in the clip information database. Each playlist and
// preset window owns one and is its delegate. soundClipsWithURLs and the completion step run on the main
// thread; analysis workers on the initializer's pool (at most five between probe and completion, priority
// requests aside); reports reach the delegate on the serial completion queue.
#pragma once

#include "clips/ClipInfoDatabase.h"
#include "clips/SoundClip.h"
#include "platform/SerialQueue.h"

#include <QList>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class SoundClipInitializerDelegate {
public:
    virtual ~SoundClipInitializerDelegate() = default;
    // The first clip still to analyse (neither complete nor processing), or null.
    virtual SoundClipPtr firstIncompleteSoundClip() = 0;
    virtual SoundClipPtr soundClipWithUniqueID(const QString& soundClipUniqueID) = 0;
    // The analysis has just written what it found into the clip (its length, points and tags); called on
    // the main thread in the same step, so that what follows from them is mended before anyone looks.
    virtual void soundClipAnalysisApplied(const SoundClipPtr&) {}
    // The clip's analysis has ended, well or not; called on the completion queue.
    virtual void soundClipIsCompleted(const QString&) {}
};

class SoundClipInitializer {
public:
    static inline const QStringList SupportedExtensions{"iff", "m3u", "a2m", "m4a",  "mid", "mp3",
                                                        "mpa", "ra",  "wav", "aiff", "aif", "mov",
                                                        "avi", "wma", "caf", "flac"};
    using WarningHandler = std::function<void(const QString& title, const QString& message)>;
    // The probe with a clip player: the file's duration, or nothing when a player cannot open it.
    using Probe = std::function<std::optional<double>(const QString& path)>;
    // The player library sits above this one, so the application installs the player's probe at launch,
    // before any initializer is made; without it the file is opened as a player opens it.
    static void setPlayerProbe(Probe probe);
    using AsRunWriter = std::function<void(const QString& line, bool isProblem)>;

    // Trigger levels from the preferences "autoInLevel" and "autoOutLevel". The database may be null (no
    // cache).
    explicit SoundClipInitializer(ClipInfoDatabase* database);
    // Cancels every analysis and returns at once: the workers under way stop within a block or two of
    // their file, or as soon as the database's read they wait for is abandoned, on their own; completions
    // queued on the main thread are dropped. The database must outlive them: see
    // waitForCancelledAnalyses.
    ~SoundClipInitializer();
    // Blocks until the workers of every initializer destroyed so far have ended (before the database
    // goes, at quit). They were cancelled, so this is short.
    static void waitForCancelledAnalyses();

    void setDelegate(SoundClipInitializerDelegate* delegate);
    SoundClipInitializerDelegate* delegate() const;
    float inPointTriggerLevel() const;
    void setInPointTriggerLevel(float level);
    float outPointTriggerLevel() const;
    void setOutPointTriggerLevel(float level);
    // What a dropped or pasted folder gives: its visible files by name, those of a sub-folder in its place.
    static QList<QUrl> fileURLsOfFolder(const QString& folderPath);

    // Shows the warnings of soundClipsWithURLs (the window passes its alert); without one they are logged.
    void setWarningHandler(WarningHandler handler) { mWarningHandler = std::move(handler); }
    void setProbeForTesting(Probe probe);
    void setAsRunWriterForTesting(AsRunWriter writer);

    // New clips for the files, in order; unsupported files and aliases that do not resolve are told once
    // each by a warning.
    QList<SoundClipPtr> soundClipsWithURLs(const QList<QUrl>& urls);
    void launchFiveAnalyzeThread();
    // One worker for the clip with that ID (bypassing the limit of five), or for the delegate's first
    // incomplete clip when the ID is empty.
    void completeSoundClipsThreadWithSoundClipPriority(const QString& soundClipUniqueID = QString());
    // The clip's automatic points and average level from its cached waveform.
    void findAutoInAndOutPointsForClip(SoundClip& clip);
    // Looks up each clip's waveform (by its media-item ID) in the database on a worker, one at a time and
    // without keeping them, and hands the clips whose waveform it lacks to `missing` on the main thread, at
    // the end, unless the initializer is gone by then. False, and nothing, without a database. Main thread.
    using MissingWaveforms = std::function<void(const QList<SoundClipPtr>& clips)>;
    bool findClipsWithoutWaveform(const QList<SoundClipPtr>& clips, MissingWaveforms missing);
    static QList<SoundClipPtr> offlineClipsInArray(const QList<SoundClipPtr>& clips);

    // Tests: blocks until no worker runs and every report was delivered.
    void waitForIdle();

private:
    // What the workers share with the initializer; they keep it while they end after it is gone.
    class Analysis;
    void report(const QString& soundClipUniqueID);

    std::shared_ptr<Analysis> mAnalysis;
    WarningHandler mWarningHandler;
    platform::SerialQueue mCompletionQueue{QStringLiteral("com.quintarmedia.soundCompletionQueue")};
    std::mutex mPendingMutex;
    std::condition_variable mPendingCondition;
    int mPending = 0; // workers and main-thread completions not yet ended; guarded by mPendingMutex
};
