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
#include <semaphore>

class SoundClipInitializerDelegate {
public:
    virtual ~SoundClipInitializerDelegate() = default;
    // The first clip still to analyse (neither complete nor processing), or null.
    virtual SoundClipPtr firstIncompleteSoundClip() = 0;
    virtual SoundClipPtr soundClipWithUniqueID(const QString& soundClipUniqueID) = 0;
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
    // Cancels the analyses that have not started and waits only for those under way (never for the main
    // thread, whose queued completions are dropped).
    ~SoundClipInitializer();

    void setDelegate(SoundClipInitializerDelegate* delegate) { mDelegate = delegate; }
    SoundClipInitializerDelegate* delegate() const { return mDelegate; }
    float inPointTriggerLevel() const { return mInPointTriggerLevel.load(); }
    void setInPointTriggerLevel(float level) { mInPointTriggerLevel.store(level); }
    float outPointTriggerLevel() const { return mOutPointTriggerLevel.load(); }
    void setOutPointTriggerLevel(float level) { mOutPointTriggerLevel.store(level); }
    // What a dropped or pasted folder gives: its visible files by name, those of a sub-folder in its place.
    static QList<QUrl> fileURLsOfFolder(const QString& folderPath);

    // Shows the warnings of soundClipsWithURLs (the window passes its alert); without one they are logged.
    void setWarningHandler(WarningHandler handler) { mWarningHandler = std::move(handler); }
    void setProbeForTesting(Probe probe) { mProbe = std::move(probe); }
    void setAsRunWriterForTesting(AsRunWriter writer) { mAsRunWriter = std::move(writer); }

    // New clips for the files, in order; unsupported files and aliases that do not resolve are told once
    // each by a warning.
    QList<SoundClipPtr> soundClipsWithURLs(const QList<QUrl>& urls);
    void launchFiveAnalyzeThread();
    // One worker for the clip with that ID (bypassing the limit of five), or for the delegate's first
    // incomplete clip when the ID is empty.
    void completeSoundClipsThreadWithSoundClipPriority(const QString& soundClipUniqueID = QString());
    // The clip's automatic points and average level from its cached waveform.
    void findAutoInAndOutPointsForClip(SoundClip& clip);
    static QList<SoundClipPtr> offlineClipsInArray(const QList<SoundClipPtr>& clips);

    // Tests: blocks until no worker runs and every report was delivered.
    void waitForIdle();

private:
    void analyse(const SoundClipPtr& clip, bool priority);
    void completeFromProbe(const SoundClipPtr& clip, bool priority);
    void complete(const SoundClipPtr& clip, const std::shared_ptr<class AudioFileAsset>& asset,
                  bool priority);
    // Takes one of the five slots; false when the initializer is going away meanwhile.
    bool acquireSlot();
    void release(bool priority);
    void report(const SoundClipPtr& clip);
    void writeToAsRunLog(const QString& line, bool isProblem);

    ClipInfoDatabase* mDatabase;
    SoundClipInitializerDelegate* mDelegate = nullptr; // not retained
    std::atomic<float> mInPointTriggerLevel;
    std::atomic<float> mOutPointTriggerLevel;
    WarningHandler mWarningHandler;
    Probe mProbe;
    AsRunWriter mAsRunWriter;

    QThreadPool mSoundAnalyzerQueue;
    platform::SerialQueue mCompletionQueue{QStringLiteral("com.quintarmedia.soundCompletionQueue")};
    std::counting_semaphore<5> mSemaphore{5};
    std::mutex mSoundClipsLock;
    std::mutex mPendingMutex;
    std::condition_variable mPendingCondition;
    int mPending = 0; // workers and main-thread completions not yet ended; guarded by mPendingMutex
    // Completions queued on the main thread run only while the initializer lives.
    std::shared_ptr<int> mAlive = std::make_shared<int>(0);
    std::atomic<bool> mCancelled{false};
};
