// Ties a playlist window to its playback: shows the playback on the window, runs the window's precise
// 0.05 s position timer and 5 s close check, and brings the engine's notifications in. Main thread.
#pragma once

#include "PlaylistPlaybackView.h"

#include "platform/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PlaylistApplicationHost;
class PlaylistRemoteActions;
class PlaylistWindowDisplay;
class QTRStreamDeckController;
class PlaylistPlayback;
class PlaylistWindowController;
class PlayerNotificationRouter;

class PlaylistWindowPlayback : public QObject, public PlaylistPlaybackView {
    Q_OBJECT
public:
    explicit PlaylistWindowPlayback(PlaylistWindowController* window, const QString& restartFilePath);
    ~PlaylistWindowPlayback() override;

    // Where the keypads' statuses go; none in tests unless one is given.
    using StreamDeckControllerProvider = std::function<QTRStreamDeckController*()>;
    static void setStreamDeckControllerProvider(StreamDeckControllerProvider provider);
    // Where MIDI feedback goes: item ID, the document's unique ID, a value from 0 to 1; the program installs
    // the application's MIDI bindings.
    using FeedbackSender = std::function<void(const QString&, const QString&, double)>;
    static void setFeedbackSender(FeedbackSender sender);

    PlaylistPlayback* playback() const { return mPlayback.get(); }
    PlaylistRemoteActions* remoteActions() const { return mRemote.get(); }
    // The window's strip is made: the fader takes the document's volume.
    void faderDidLoad(PlaylistWindowDisplay* display);
    // The last counters the playback showed.
    const Counters& counters() const { return mCounters; }

    double faderRatio() const override;
    double faderDB() const override;
    double maxFaderRatio() const override;
    void setFaderDB(double decibels) override;
    void setFaderRatio(double ratio) override;
    QList<int> selectedRows() const override;
    void selectRowAndCenter(int row) override;
    void selectRow(int row) override;
    void scrollRowToVisible(int row) override;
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
    // The lamp, the counters and the row on air.
    void setOutputIsRunning(bool running) override;
    void optionsDidChange() override;
    void updateStreamDeckButtons() override;
    void sendFeedback(const QString& itemID, double value) override;

    // The show and meter preferences, read again whenever the preferences change.
    void userDefaultsHaveChanged();

private:
    QPointer<PlaylistWindowController> mWindow;
    std::unique_ptr<PlaylistApplicationHost> mHost;
    std::unique_ptr<PlaylistPlayback> mPlayback;
    std::unique_ptr<PlayerNotificationRouter> mRouter;
    std::unique_ptr<PlaylistRemoteActions> mRemote;
    // A MIDI fader move shows on the fader without changing the document's volume.
    std::optional<double> mCursorDB;
    QPointer<PlaylistWindowDisplay> mDisplay;
    QTimer mPositionTimer;
    QTimer mCloseCheckTimer;
    Counters mCounters;
    std::vector<platform::ObserverToken> mObservers;
};
