// Ties a playlist window to its playback: shows the playback on the window, runs the window's precise
// 0.05 s position timer and 5 s close check, and brings the engine's notifications in. Main thread.
#pragma once

#include "PlaylistPlaybackView.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class PlaylistApplicationHost;
class PlaylistPlayback;
class PlaylistWindowController;
class PlayerNotificationRouter;

class PlaylistWindowPlayback : public QObject, public PlaylistPlaybackView {
    Q_OBJECT
public:
    explicit PlaylistWindowPlayback(PlaylistWindowController* window, const QString& restartFilePath);
    ~PlaylistWindowPlayback() override;

    PlaylistPlayback* playback() const { return mPlayback.get(); }
    // The last counters the playback showed.
    const Counters& counters() const { return mCounters; }

    double faderRatio() const override;
    double faderDB() const override;
    void setFaderDB(double decibels) override;
    QList<int> selectedRows() const override;
    void selectRowAndCenter(int row) override;
    void setPositionTimerRunning(bool running) override;
    void setCloseCheckTimerRunning(bool running) override;
    bool hasOpenSheet() const override;
    void closeWindow() override;
    void showCounters(const Counters& counters) override;
    void resetCounters() override;
    void setMeters(float leftDB, float rightDB) override;
    void updateIntroCountdown(double remaining, double duration) override;
    void setItemTotalTime(double seconds) override;
    void reloadCellsBackGround() override;
    void updateOfflineClips() override;
    void scrollToPlayingItem() override;
    void setDuckButtonState(int state) override;
    void setMicrophoneButtonState(int state) override;
    void setStreamingIndicator(bool streaming) override;
    void updateStreamDeckButtons() override;
    void sendFeedback(const QString& itemID, double value) override;

private:
    QPointer<PlaylistWindowController> mWindow;
    std::unique_ptr<PlaylistApplicationHost> mHost;
    std::unique_ptr<PlaylistPlayback> mPlayback;
    std::unique_ptr<PlayerNotificationRouter> mRouter;
    QTimer mPositionTimer;
    QTimer mCloseCheckTimer;
    Counters mCounters;
};
