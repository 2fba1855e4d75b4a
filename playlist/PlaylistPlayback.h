// The playback of one playlist window: starting clips, the position tick, hand-over at out points, the
// transport, ducking, fade-others, counters, restart positions, output changes and the scheduler's starts
// and closes. The window forwards its controls and its timers here and shows what the playback tells its
// view. Main thread only; the players' notifications reach it through the output's adapter.
#pragma once

#include "PlaylistDocument.h"
#include "PlaylistPlaybackView.h"
#include "audio/PlaybackInstance.h"
#include "core/DuckedLevel.h"

#include "platform/NotificationCenter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class PlaylistDocument;
class PlaylistPlaybackHost;
class PlaylistPlaybackOutput;
class SoundClip;

class PlaylistPlayback : public QObject {
    Q_OBJECT
public:
    using SoundClipPtr = std::shared_ptr<SoundClip>;

    static inline const QString PlaylistDocumentStartedNotification =
        QStringLiteral("PlaylistDocumentStarted");
    static inline const QString PlaylistDocumentHasFinishedNotification =
        QStringLiteral("PlaylistDocumentHasFinished");
    static inline const QString ConfiguredOutputInDocumentChangedNotification =
        QStringLiteral("ConfiguredOutputInDocumentChanged");
    static constexpr double TickInterval = 0.05;
    static constexpr double CloseCheckInterval = 5.0;

    // The controls' tags: the item IDs of their MIDI bindings and feedback.
    enum ControlTag {
        ChainButtonTag = 1001,
        AutoChainButtonTag = 1002,
        LoopButtonTag = 1003,
        PlaybackControlTag = 1004,
        DuckButtonTag = 1005,
        FaderTag = 1006,
        MicrophoneButtonTag = 1007,
        FadeOtherDocumentsButtonTag = 1008,
    };

    enum Request { PreviousRequest = 0, StopRequest = 1, PauseRequest = 2, PlayRequest = 3, NextRequest = 4 };

    PlaylistPlayback(PlaylistDocument* document, PlaylistPlaybackHost* host, PlaylistPlaybackView* view,
                     platform::NotificationCenter& center, QObject* parent = nullptr);
    ~PlaylistPlayback() override;

    PlaylistDocument* document() const { return mDocument; }

    // The output chosen in the window (A) and for A/B roll (B); empty when "None" is chosen.
    QString selectedOutputUniqueID() const { return mSelectedOutputUniqueID; }
    void setSelectedOutputUniqueID(const QString& uniqueID) { mSelectedOutputUniqueID = uniqueID; }
    QString selectedOutputBUniqueID() const { return mSelectedOutputBUniqueID; }
    void setSelectedOutputBUniqueID(const QString& uniqueID) { mSelectedOutputBUniqueID = uniqueID; }

    bool startClip(const SoundClipPtr& clip, double forcedPosition);
    // The window's 0.05 s timer.
    void positionTimerAction();
    void startPositionTimerAction();
    void stopPositionTimerAction();
    void playbackInstanceDidReachOutPoint(const PlaybackInstancePtr& instance);
    double fadeOutDurationForSoundClip(const SoundClip& clip, double position) const;
    SoundClipPtr validSoundClipAfterSoundClip(const SoundClipPtr& clip);
    SoundClipPtr validSoundClipBeforeSoundClip(const SoundClipPtr& clip);
    // Seeks the clip on air to a ratio of its playable length.
    void setMoviePosition(double ratio);

    // Transport, by segment of the transport control (0 previous ... 4 next).
    void playbackControlsPushed(int segment);
    void playButtonPushed();
    void pauseButtonPushed();
    void stopButtonPushed();
    void stopAllWithoutFade();
    void playPreviousButtonPushed();
    void playNextButtonPushed();
    void alertOthersPlaylistForPlaybackChanges();

    // Option buttons; fromButton sends feedback. The option's new state is returned.
    bool chainControlPushed(bool fromButton);
    bool autoChainControlPushed(bool fromButton);
    bool loopControlPushed(bool fromButton);
    bool fadeOtherDocumentsPushed(bool fromButton);
    // state 1 ducks, anything else unducks.
    void duckButtonPushed(int state, bool fromButton, bool duckButtonEnabled = true);
    void microphoneButtonPushed();
    void microphoneVolumeDidChange(const QString& outputUniqueID, double volume);
    void selectNextItem();
    void selectPreviousItem();
    // The fader moved, or a row changed the gain of the clip on air.
    void volumeDidChange();
    void updateVolumeForPlayingPlaybackInstance();
    // Every instance at this fader ratio times its clip's gain; the document's volume stays as it was.
    void applyLevelToInstances(double faderRatio);
    void sendFaderFeedback();
    int duckButtonState() const { return mDuckButtonState; }
    bool microphoneIsOpen() const;
    // The current player's position in its file, -1 without a clip on air.
    double currentPlayerPosition() const;
    void seekCurrentPlayer(double seconds);

    // From the output's adapter, on the main thread.
    void playbackStatusDidChange(const PlaybackInstancePtr& instance, int status);
    void fadeStatusDidChange(const PlaybackInstancePtr& instance, int status);

    // The output pop-ups. fromPopUp marks the document edited.
    void outputPopUpButtonChanged(const QString& outputUniqueID, bool fromPopUp);
    void outputPopUpBButtonChanged(const QString& outputUniqueID, bool fromPopUp);
    // True also without an output: only an output that fails to play out counts as not running.
    bool outputIsRunning() const;
    // An output started or stopped playing out; the view hears of it when it is this window's.
    void outputRunningStateDidChange(const QString& outputUniqueID);
    bool findPositionInPlaylist(double position, int* itemIndex, double* offset) const;
    bool startPlaybackAtAbsolutePosition(double position, bool entireClipOnly, bool scheduled);
    void requestClose();
    // The window's 5 s close check.
    void checkForCloseTimer();

    void resetCounters();
    void saveCurrentRestartItemIndex(int row, double position);
    void erasePositionCacheFile();
    bool playlistIsPlaying() const;
    bool isPlaying() const;
    bool selectedRowIsPlaying() const;

    const QList<PlaybackInstancePtr>& playbackInstances() const { return mPlaybackInstances; }
    PlaybackInstancePtr currentPlaybackInstance() const { return mCurrentPlaybackInstance; }
    int indexOfCurrentlyPlayingClip() const;
    SoundClipPtr currentlyPlayingClip() const;
    int lastPlaybackRequest() const { return mLastPlaybackRequest; }
    void setLastPlaybackRequest(int request) { mLastPlaybackRequest = request; }
    bool mustStop() const { return mMustStop; }
    void setMustStop(bool mustStop) { mMustStop = mustStop; }
    bool isPaused() const { return mIsPaused; }
    bool isPlayingIntro() const { return mIsPlayingIntro; }
    bool positionTimerRunning() const { return mPositionTimerRunning; }
    double playlistRemaining() const { return mPlaylistRemaining; }
    void setShowPlaylistRemaining(bool show) { mShowPlaylistRemaining = show; }
    void setShowPlaylistElapsed(bool show) { mShowPlaylistElapsed = show; }
    bool autoFollowPlayback() const { return mAutoFollowPlayback; }
    void setAutoFollowPlayback(bool follow) { mAutoFollowPlayback = follow; }
    void setPostMix(bool postMix) { mPostMix = postMix; }

    // Start and end of a clip in its media file, by its manual, then its active automatic points.
    static double startPointOfClip(const SoundClip& clip);
    static double endPointOfClip(const SoundClip& clip);

private:
    PlaylistPlaybackOutput* output() const;
    double preferenceDouble(const char* key, double fallback) const;
    // The fader's share times the gain the instance's clip started with.
    static float levelForInstance(const PlaybackInstance& instance, double faderRatio);
    // The window's playbacks, newest first, whose players have not been taken by another clip since: a
    // copy, as stops and fades report back into the list.
    QList<PlaybackInstancePtr> instancesOnTheirPlayers(const PlaylistPlaybackOutput& out) const;
    void stopInstancesAtOnce(PlaylistPlaybackOutput& out);
    // Fades, leaves or stops an instance by its rule.
    void settleInstanceByRule(PlaylistPlaybackOutput* out, const PlaybackInstancePtr& instance);
    void setCurrentPlaybackInstance(const PlaybackInstancePtr& instance);
    void updateCurrentPlayingDocument();
    void postFadeOthersRequest();
    void playbackControlsPushedNotification(const platform::Notification& notification);
    SoundClipPtr searchValidClip(const SoundClipPtr& from, bool forward);
    void markEdited();
    void sendTagFeedback(int tag, double value);
    void setDuckButtonState(int state);

    QPointer<PlaylistDocument> mDocument;
    PlaylistPlaybackHost* mHost;
    PlaylistPlaybackView* mView;
    platform::NotificationCenter& mCenter;
    platform::ObserverToken mFadeOthersToken;

    QString mSelectedOutputUniqueID;
    QString mSelectedOutputBUniqueID;
    QList<PlaybackInstancePtr> mPlaybackInstances;
    PlaybackInstancePtr mCurrentPlaybackInstance;
    bool mIsPaused = false;
    bool mIsPlayingIntro = false;
    bool mIntroCountdownShown = false; // the intro counter shows time left of an intro
    bool mMustStop = false;
    bool mShowPlaylistRemaining = false;
    bool mShowPlaylistElapsed = false;
    bool mAutoFollowPlayback = false;
    bool mPostMix = false;
    bool mPositionTimerRunning = false;
    bool mCloseCheckRunning = false;
    int mLastPlaybackRequest = 0;
    int mDuckButtonState = 0;
    double mPlaylistRemaining = 0.0;
    double mLastPlaylistElapsedTime = 0.0;
    // Where the fader stood before a duck, to come back to while it stands where the duck left it.
    DuckedLevel mDuckedLevel;
};
