// The playback logic of a preset window: pressing buttons, fading out the clips pushed aside, the out point
// and loop, stop, pause, ducking, the microphone, the fader, and the players' reports. The window is a thin
// view over it. Main thread; the players' reports from other threads are brought there.
#pragma once

#include "PresetPlayback.h"
#include "core/DuckedLevel.h"
#include "playlist/PlaylistPlaybackOutput.h"

#include "platform/NotificationCenter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class PresetDocument;
class SoundClip;

class PresetPlayer : public QObject {
    Q_OBJECT
public:
    using PlaybackPtr = std::shared_ptr<PresetPlayback>;
    using OutputLookup = std::function<PlaylistPlaybackOutput*(const QString& uniqueID)>;

    PresetPlayer(PresetDocument* document, OutputLookup lookup, QObject* parent = nullptr);
    // Stops every clip it started.
    ~PresetPlayer() override;

    // The output the window's menu selects; resolved again at every use.
    QString outputUniqueID() const { return mOutputUniqueID; }
    void setOutputUniqueID(const QString& uniqueID) { mOutputUniqueID = uniqueID; }
    PlaylistPlaybackOutput* output() const;
    int visibleBank() const { return mVisibleBank; }
    void setVisibleBank(int bank) { mVisibleBank = bank; }

    // The window's fader, -99 (silence) to +6 dB.
    double faderDecibels() const { return mFaderDecibels; }
    void setFaderDecibels(double decibels);
    double faderRatio() const;

    static double startPosition(const SoundClip& clip);
    static double cutAtEnd(const SoundClip& clip);
    // Seconds of fade-out with the preset defaults, -1 when the clip plays on.
    static double fadeOutDurationForSoundClip(const SoundClip& clip, double position);

    void startPlayback(int button);
    void playbackInstanceDidReachOutPoint(const PlaybackPtr& playback);
    void positionTimerAction();
    void stopButtonPushed();
    void stopAllClips();
    void pauseButtonPushed();
    // Segment 0 Stop, 1 Pause.
    void playbackControlsPushed(int segment);
    // The duck button's new state; answers the state the button should show.
    bool duckButtonPushed(bool on, bool enabled = true);
    // Answers whether the microphone is now open.
    bool microphoneButtonPushed();
    void loopControlPushed(bool on);
    void fadeOtherDocumentsPushed(bool on);
    // The operator moved the fader: the document keeps it and every clip follows.
    void volumeDidChange(double decibels);
    void updateVolumeForPlayingPlaybackInstance();
    // A controller set the fader to an amplitude ratio: every clip follows, the document keeps its volume.
    void setFaderFromRemote(double ratio);
    void setMoviePosition(double ratio);
    // Before a playing button's clip is replaced: every playing clip not yet fading out fades over the
    // stop fade, or stops at once when it is 0.
    void fadeOutPlayingClipsForReplacement();

    // The leading integer of a text, as keys and MIDI items carry numbers: blanks skipped, an optional
    // sign, the digits up to the first other character; 0 without any.
    static int integerValueOfString(const QString& text);
    // The status a Stream Deck key of this window shows for an action: 0 disabled, 1 enabled, 2 active.
    int statusOfActionWithSelectorName(const QString& selectorName, const QString& parameter) const;

    bool isPlaying() const;
    bool isPaused() const;
    bool pauseFlag() const { return mIsPaused; }
    const QList<PlaybackPtr>& playbackInstances() const { return mPlaybackInstances; }
    PlaybackPtr currentPlaybackInstance() const { return mCurrentPlaybackInstance; }
    int lastPlaybackRequest() const { return mLastPlaybackRequest; }
    int lastPlayedIndex() const { return mLastPlayedIndex; }
    std::shared_ptr<SoundClip> lastClipPlayed() const { return mLastClipPlayed; }
    bool postMix() const { return mPostMix; }
    void setPostMix(bool postMix) { mPostMix = postMix; }

    // What the counters and meters show.
    struct Counters {
        double progress = 0.0;
        double elapsed = 0.0;
        double remaining = 0.0;
        double leftMeterDecibels = -99.0;
        double rightMeterDecibels = -99.0;
        QString title;
        double duration = 0.0;
    };
    const Counters& counters() const { return mCounters; }
    void resetCounters();

    // The players' reports. The volume report may come on any thread.
    static void soundPlayerVolumeDidChange(const PlaybackInstancePtr& instance, double fadeVolume);
    void soundPlayerFadeStatusDidChange(const PlaybackInstancePtr& instance, int fadeStatus);
    void soundPlayerPlaybackStatusDidChange(const PlaybackInstancePtr& instance, int playbackStatus);
    PlaybackPtr playbackWithInstance(const PlaybackInstancePtr& instance) const;
    void playbackControlsPushedNotification(const QVariantMap& request);

signals:
    void buttonNeedsDisplay(int button);
    void countersChanged();
    void streamDeckStatesChanged();
    void faderChanged(double decibels);
    // A clip was put on air: the window's position timer runs from here until no playback is left.
    void playbackStarted();

private:
    PlaylistPlaybackOutput* outputOf(const PresetPlayback& playback) const;
    // The fader's share times the gain the playback's clip started with.
    double clipLevel(const PresetPlayback& playback) const;
    // Every playback of the window to its clip's level at the fader as it now stands.
    void applyFaderToPlaybacks();
    void fadeOut(const PresetPlayback& playback, double duration);
    void stopAtOnce(const PresetPlayback& playback);
    void stopAllButCurrent();
    void redrawClip(const std::shared_ptr<SoundClip>& clip);

    QPointer<PresetDocument> mDocument;
    OutputLookup mOutputLookup;
    QString mOutputUniqueID;
    int mVisibleBank = 0;
    double mFaderDecibels = 0.0;

    int mLastPlaybackRequest = 0;
    std::shared_ptr<SoundClip> mLastClipPlayed;
    int mLastPlayedIndex = -1;
    bool mIsPaused = false;
    PlaybackPtr mCurrentPlaybackInstance;
    DuckedLevel mDuckedLevel;
    QList<PlaybackPtr> mPlaybackInstances;
    bool mPostMix = true;
    Counters mCounters;
    platform::ObserverToken mFadeOthersToken, mStatusToken, mFadeStatusToken, mVolumeToken;
};
