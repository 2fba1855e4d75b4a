// The playback strip of a playlist window: the fader with its level meters, the duck and microphone
// buttons, the streaming lamp, the clip and playlist progress bars and the counters. It shows what the
// playback tells it and reports the operator's moves as signals. Main thread.
#pragma once

#include "PlaylistPlaybackView.h"

#include <QWidget>

class BigCounterTextField;
class PlaybackProgressView;
class QAbstractButton;
class QLabel;
class QLineEdit;
class StatusIndicatorView;
class VolumeControlView;

class PlaylistWindowDisplay : public QWidget {
    Q_OBJECT
public:
    explicit PlaylistWindowDisplay(QWidget* parent = nullptr);

    VolumeControlView* fader() const { return mFader; }
    QLineEdit* docDBValueTextField() const { return mDocDBValue; }
    // The fader's level, truncated to whole dB, in the field under it.
    void showFaderLevel();
    QAbstractButton* duckButton() const { return mDuckButton; }
    QAbstractButton* microphoneButton() const { return mMicrophoneButton; }
    StatusIndicatorView* statusIndicatorView() const { return mStatusIndicator; }
    PlaybackProgressView* clipProgressView() const { return mClipProgress; }
    PlaybackProgressView* playlistProgressView() const { return mPlaylistProgress; }
    PlaybackProgressView* introProgressView() const { return mIntroProgress; }
    BigCounterTextField* elapsedBigTextField() const { return mElapsedBig; }
    BigCounterTextField* remainingBigTextField() const { return mRemainingBig; }
    BigCounterTextField* introTextField() const { return mIntro; }
    QLabel* itemElapsedTextField() const { return mItemElapsed; }
    QLabel* itemRemainingTextField() const { return mItemRemaining; }
    QLabel* playlistElapsedTextField() const { return mPlaylistElapsed; }
    QLabel* playlistRemainingTextField() const { return mPlaylistRemaining; }
    QLabel* itemTotalTimeTextField() const { return mItemTotalTime; }

    void showCounters(const PlaylistPlaybackView::Counters& counters);
    // Zero counters and silent meters; the total time and the intro counter keep their values.
    void resetCounters();
    void setMeters(float leftDB, float rightDB);
    // The intro counter, and the intro bar at remaining over duration.
    void setIntroCountdown(double remaining, double duration);
    void setItemTotalTime(double seconds);
    void setDuckButtonState(int state);
    void setMicrophoneButtonState(int state);
    // The output lamp: streaming, or not running (which also dims the counters: they are held).
    void setStreaming(bool streaming);
    void setOutputRunning(bool running);
    bool outputRunning() const { return mOutputRunning; }
    // The counters take their disabled colours while the window is not the main window.
    void setFormattersEnabled(bool enabled);

signals:
    void faderMoved();
    // The duck button's new state: 1 ducks.
    void duckPushed(int state);
    void microphonePushed();
    // A click or drag on the clip's progress bar: the ratio of its playable length.
    void clipPositionRequested(double ratio);

private:
    VolumeControlView* mFader = nullptr;
    QLineEdit* mDocDBValue = nullptr;
    QAbstractButton* mDuckButton = nullptr;
    QAbstractButton* mMicrophoneButton = nullptr;
    StatusIndicatorView* mStatusIndicator = nullptr;
    PlaybackProgressView* mClipProgress = nullptr;
    PlaybackProgressView* mPlaylistProgress = nullptr;
    PlaybackProgressView* mIntroProgress = nullptr;
    BigCounterTextField* mElapsedBig = nullptr;
    BigCounterTextField* mRemainingBig = nullptr;
    BigCounterTextField* mIntro = nullptr;
    QLabel* mItemElapsed = nullptr;
    QLabel* mItemRemaining = nullptr;
    QLabel* mPlaylistElapsed = nullptr;
    QLabel* mPlaylistRemaining = nullptr;
    QLabel* mItemTotalTime = nullptr;
    bool mStreaming = false;
    bool mOutputRunning = true;
    bool mFormattersEnabled = true;
};
