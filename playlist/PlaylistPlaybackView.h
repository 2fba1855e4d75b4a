// The playlist window as its playback logic sees it: the fader, the selection, the counters, the buttons
// and the timers the window owns. The window implements it; tests record it. Main thread.
#pragma once

#include <QList>

class PlaylistPlaybackView {
public:
    struct Counters {
        double clipRatio = 0;
        double itemElapsed = 0;
        double itemRemaining = 0;
        double playlistRatio = 0;
        double playlistElapsed = 0;
        double playlistRemaining = 0;
        double bigElapsed = 0;
        double bigRemaining = 0;
    };

    virtual ~PlaylistPlaybackView() = default;

    // The fader: amplitude ratio and position in dB.
    virtual double faderRatio() const = 0;
    virtual double faderDB() const = 0;
    virtual void setFaderDB(double decibels) = 0;
    // Moves the fader's cursor only: the document keeps its stored volume.
    virtual void setFaderRatio(double ratio) = 0;
    // The fader's largest amplitude ratio.
    virtual double maxFaderRatio() const { return 2.0; }
    virtual QList<int> selectedRows() const = 0;
    virtual void selectRowAndCenter(int row) = 0;
    virtual void selectRow(int row) = 0;
    virtual void scrollRowToVisible(int row) = 0;

    // The window's 0.05 s position timer and 5 s close check call back into the playback.
    virtual void setPositionTimerRunning(bool running) = 0;
    virtual void setCloseCheckTimerRunning(bool running) = 0;
    virtual bool hasOpenSheet() const = 0;
    virtual void closeWindow() = 0;

    virtual void showCounters(const Counters& counters) = 0;
    virtual void resetCounters() = 0;
    virtual void setMeters(float leftDB, float rightDB) = 0;
    virtual void updateIntroCountdown(double remaining, double duration) = 0;
    virtual void setItemTotalTime(double seconds) = 0;
    virtual void reloadCellsBackGround() = 0;
    virtual void updateOfflineClips() = 0;
    virtual void scrollToPlayingItem() = 0;
    virtual void setDuckButtonState(int state) = 0;
    virtual void setMicrophoneButtonState(int state) = 0;
    virtual void setStreamingIndicator(bool streaming) = 0;
    // The window's output stopped playing out (its device failed) or plays out again.
    virtual void setOutputIsRunning(bool running) { (void)running; }
    // The chain, auto-chain, loop or fade-others flag changed: buttons, start times and next clips.
    virtual void optionsDidChange() = 0;
    virtual void updateStreamDeckButtons() = 0;
    virtual void sendFeedback(const QString& itemID, double value) = 0;
};
