// Drives one file-player unit of an output: opens a file, plays it from a position, pauses, resumes, stops,
// fades, watches for the end of the file, writes the clip lines of the as-run log and reports every change
// with its attached PlaybackInstance. Main thread, except the fade callbacks (fade threads) and the unit's
// completion (render thread), which only raises a signal for the main thread. Without a unit it only opens a
// file to read its duration.
//
// The level heard is the product of two stages that never overwrite one another, each with a fade of its
// own: the clip's fade envelope (fade-in, fade-out, stop fade) and the operator's level (the fader times the
// clip's start gain, set at once or moved by a duck's fade). A player used without the operator's stage
// (pre-listen) leaves it at 1, and its envelope is the level.
#pragma once

#include "FadeThread.h"
#include "PlaybackInstance.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/FilePlayerUnit.h"
#include "platform/audio/RealtimeSignal.h"

#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;

// The owning output; called on fade threads and the main thread.
class AUSoundPlayerDelegate {
public:
    virtual int setSoundPlayerVolume(float level, quint64 index) = 0;
    // While the output takes nothing (its device failed, stalled, or is on trial with silence), so that
    // nothing on it moves: how long ago it last took audio. Negative while it plays. Any thread.
    virtual double secondsClipsHeld() const { return -1.0; }

protected:
    ~AUSoundPlayerDelegate() = default;
};

class AUSoundPlayer : public FadeThreadDelegate, public std::enable_shared_from_this<AUSoundPlayer> {
public:
    static inline const QString PlaybackStatusDidChangeNotification =
        QStringLiteral("soundPlayerSignalPlaybackStatusDidChange");
    static inline const QString FadeStatusDidChangeNotification =
        QStringLiteral("soundPlayerSignalFadeStatusDidChange");
    static inline const QString VolumeDidChangeNotification = QStringLiteral("soundPlayerVolumeDidChange");

    static std::shared_ptr<AUSoundPlayer> create(quint64 index);
    ~AUSoundPlayer() override;

    platform::AudioNode node() const { return mNode; }
    void setNode(platform::AudioNode node) { mNode = node; }
    platform::FilePlayerUnit* audioUnit() const { return mAudioUnit; }
    void setAudioUnit(platform::FilePlayerUnit* unit) { mAudioUnit = unit; }
    platform::AudioFileDataFormat fileFormat() const { return mFileFormat; }
    QVariantMap infoDictionary() const { return mInfoDictionary; }
    PlaybackInstancePtr referenceObject() const;
    void setReferenceObject(PlaybackInstancePtr instance);
    // Read by the fade thread at every step.
    AUSoundPlayerDelegate* delegate() const { return mDelegate.load(); }
    void setDelegate(AUSoundPlayerDelegate* delegate) { mDelegate.store(delegate); }
    quint64 index() const { return mIndex; }
    // The envelope's fade and the operator's level's fade, or none.
    FadeThread* fadeThread() const { return mFadeThread.get(); }
    FadeThread* operatorFadeThread() const { return mOperatorFadeThread.get(); }
    // The envelope's fade status while it fades, else the operator's level's.
    int fadeStatus() const { return mFadeStatus; }
    float volume() const { return mVolume.load(); }
    void setVolume(float volume) { mVolume.store(volume); }

    // A local path or a file URL; returns 0 or the platform status.
    int openAudioFileAtURL(const QString& url);
    int startPlaybackAtPositionInSeconds(double position);
    void stopPlayback();
    void pausePlayback();
    void resumePlayback();

    double currentPositionInSeconds();
    void setCurrentPositionInSeconds(double position);
    double durationInSeconds() const { return mDurationInSeconds; }
    double remainingSeconds() const { return mDurationInSeconds - mCurrentPositionInSeconds.load(); }
    // The state is kept as asked, whatever the position: a pause before the first render is a pause.
    bool isPlaying() const { return mState.load() == State::Playing; }
    bool isBusy() const { return isPlaying(); }
    bool isPaused() const { return mState.load() == State::Paused; }
    bool isFadingOut() const { return mFadeStatus == 2; }
    // A fade that ends the clip runs, or has run out and its stop is on the way: the clip is already going.
    // A duck's falling fade is fading out too, but keeps its clip on air.
    bool isFadingToStop() const;

    float envelope() const { return mEnvelope.load(); }
    float operatorLevel() const { return mOperatorLevel.load(); }
    // What is heard now: the envelope times the operator's level.
    float heardLevel() const;
    // Both stages as a clip starts, before its player plays.
    void setStartLevels(float operatorLevel, float envelope);
    // The operator's level now: a duck's fade still on its way goes there instead, over the time it has left.
    void setOperatorLevel(float level);
    // A duck: the operator's level from where it is to level; the envelope goes on as it was.
    void fadeOperatorLevel(float level, float duration);
    // The envelope from where it is to envelope; the operator's level stays as it is.
    void fadeEnvelopeTo(float envelope, float duration, bool stopAtEnd);
    // The envelope from startLevel to endLevel.
    void fadeFromLevel(float startLevel, float endLevel, float duration, bool stopAtEnd);
    // Stop asked of a clip on its way out: it goes no later than that many seconds from now (0 at once, and
    // at once while an outage holds it), its stop fade hurried from the level it has reached if it would
    // take longer. False when the clip is not on its way out.
    bool endStopFadeWithin(float seconds);
    // Ends the running fades and returns once their threads no longer touch the player or its output:
    // before the graph or the player goes. Main thread.
    void endFade();
    // The output noticed an outage that began when its device last took audio, at cut: the fades go on from
    // where each stage stood then, as if the outage had held them from that moment. What was asked meanwhile
    // counts as asked during the outage: a fade started since runs all of its length from that level, a
    // level set once a fade had landed aims the fade instead, and a stop fade asked or hurried since ends its
    // clip at once. A stop fade that ended meanwhile has ended its clip, which stays ended. Main thread.
    void outageBegan(std::chrono::steady_clock::time_point cut);
    // While the output holds the clip (it takes nothing): how long ago it last took audio; negative while
    // it plays, or when the clip is not playing. Any thread.
    double secondsSinceHeld();

    // FadeThreadDelegate: the envelope's stage.
    int setSoundPlayerVolume(float level) override;
    int currentPlaybackStatus() override;
    void signalFadeStatusChanged(int status, bool fadeStopsAtEnd) override;

    void startNewEndOfPlaybackTimer();
    void checkForEndOfPlayback();

    // Where the as-run lines go; tests capture them. {} restores the application's as-run log.
    using AsRunWriter = std::function<void(const QString& line, bool isProblem)>;
    static void setAsRunWriterForTesting(AsRunWriter writer);

private:
    enum class State { Stopped, Playing, Paused };
    enum class Stage { Envelope, Operator };
    class FadeLink;
    // What set a stage: a fade's step (the stage moves on), a fade's landing, or a level set at once.
    enum class Mark { Step, Landed, Set };
    // A stage's last levels with their moments, since its clip started: where it stood when the device
    // last took audio, and what moved it after.
    struct Journal {
        struct Entry {
            std::chrono::steady_clock::time_point at;
            float level;
            Mark mark;
        };
        static constexpr int kEntries = 256;
        Entry entries[kEntries];
        int count = 0;
        void add(float level, Mark mark) {
            entries[count++ % kEntries] = {std::chrono::steady_clock::now(), level, mark};
        }
        int oldest() const { return std::max(0, count - kEntries); }
        const Entry& at(int i) const { return entries[i % kEntries]; }
    };

    explicit AUSoundPlayer(quint64 index);
    // Where the unit is in the file now (file seconds), from its play time.
    double unitPositionInSeconds() const;
    // The playback in hand is over (stopped, or another instance attached): fades made for it no longer
    // reach this player.
    void endPlaybackInstance();
    // Sets one stage, notes it in the stage's journal and hands the product to the output; under
    // mPlaybackMutex.
    int applyStage(Stage stage, float level, Mark mark);
    // One stage's part of outageBegan; false when it ended the clip.
    bool holdStageSince(Stage stage, std::chrono::steady_clock::time_point cut);
    void fadeFromLevel(std::optional<float> startLevel, float endLevel, float duration, bool stopAtEnd);
    void startFade(Stage stage, std::optional<float> startLevel, float endLevel, float duration,
                   bool stopAtEnd, bool resumesACourse = false);
    void stageFadeStatusChanged(Stage stage, int status, bool fadeStopsAtEnd);
    void postFor(const PlaybackInstancePtr& instance, const QString& name, const QString& key,
                 const QVariant& value);
    static void completion(void* userData, platform::ScheduledAudioFileRegion* region, int result);
    void postPlaybackStatus(int status);
    void post(const QString& name, const QString& key, const QVariant& value);
    void writeClipLine(const char* what);
    bool unitIsUntouched() const;

    platform::AudioNode mNode = 0;
    platform::FilePlayerUnit* mAudioUnit = nullptr;
    platform::AudioFileDataFormat mFileFormat;
    std::shared_ptr<platform::AudioFile> mAudioFile;
    quint64 mNumberOfPackets = 0;
    qint64 mStartFrame = 0;
    double mDurationInSeconds = 0.0;
    std::atomic<double> mCurrentPositionInSeconds{0.0};
    std::atomic<State> mState{State::Stopped}; // fade threads read it
    QVariantMap mInfoDictionary;
    mutable std::mutex mReferenceMutex; // fade threads read the instance for their notifications
    PlaybackInstancePtr mReferenceObject;
    std::shared_ptr<FadeThread> mFadeThread;
    std::shared_ptr<FadeLink> mFadeLink; // the current envelope fade's way to this player
    std::shared_ptr<FadeThread> mOperatorFadeThread;
    std::shared_ptr<FadeLink> mOperatorFadeLink;
    // Counts playbacks; a fade's link carries the count of the playback it was made for. The mutex makes
    // "still the same playback" and the level set one step against the main thread's end of a playback.
    std::mutex mPlaybackMutex;
    std::atomic<quint64> mPlaybackSerial{0};
    // Count each stage's fades; only the newest fade of a stage reaches it.
    std::atomic<quint64> mFadeSerial{0};
    std::atomic<quint64> mOperatorFadeSerial{0};
    std::atomic<float> mEnvelope{1.0f};
    std::atomic<float> mOperatorLevel{1.0f};
    Journal mEnvelopeJournal, mOperatorJournal; // under mPlaybackMutex
    std::atomic<AUSoundPlayerDelegate*> mDelegate{nullptr};
    const quint64 mIndex;
    int mFadeStatus = 0;
    int mEnvelopeFadeStatus = 0;
    int mOperatorFadeStatus = 0;
    std::unique_ptr<QTimer> mEndOfPlaybackTimer;
    std::atomic<float> mVolume{0.0f};
    std::unique_ptr<platform::RealtimeSignal> mCompletionSignal;
};

using AUSoundPlayerPtr = std::shared_ptr<AUSoundPlayer>;
