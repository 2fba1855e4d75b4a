// What MIDI bindings and Stream Deck keys do to one playlist window: the MIDI item table, the key
// statuses and the key actions, over the window's playback and view. Main thread only.
#pragma once

#include <QString>

#include <optional>

class PlaylistPlayback;
class PlaylistPlaybackView;

class PlaylistRemoteActions {
public:
    PlaylistRemoteActions(PlaylistPlayback* playback, PlaylistPlaybackView* view);

    // The method a MIDI item ID runs ("1004:2" is the pause segment), or an empty name.
    static QString selectorForMIDIItem(const QString& itemUniqueID);
    // Runs the item's method with the message's second data byte; false for an unknown item.
    bool receiveMIDIEvent(const QString& itemUniqueID, int parameter2);

    void chainMIDIEvent();
    void autoChainMIDIEvent();
    void loopMIDIEvent();
    void fadeOtherDocumentsMIDIEvent();
    void duckMIDIEvent();
    void microphoneMIDIEvent();
    void skipToPreviousMIDIEvent();
    void stopMIDIEvent();
    void pauseResumeMIDIEvent();
    void playMIDIEvent();
    void skipToNextMIDIEvent();
    void volumeMIDIEvent(int parameter2);

    // 0 unavailable, 1 available, 2 on.
    int statusOfActionWithSelectorName(const QString& selectorName,
                                       const std::optional<QString>& parameter) const;
    // Runs a key's method by name; false when the window has no such action.
    bool performStreamDeckAction(const QString& selectorName, const std::optional<QString>& parameter);

    void streamDeckUp();
    void streamDeckDown();
    void streamDeckPlay();
    void streamDeckPause();
    void streamDeckStop();
    void streamDeckSkipToPrevious();
    void streamDeckSkipToNext();
    void streamDeckChainMode();
    void streamDeckLoopMode();
    void streamDeckAutoChainMode();
    void streamDeckFadeOtherDocuments();
    void streamDeckMicrophone();
    // Seconds to move the clip on air by, negative to go back; a move before the file's start is ignored.
    void streamDeckJump(const QString& parameter);

private:
    void transport(int request);
    int rowCount() const;

    PlaylistPlayback* mPlayback;
    PlaylistPlaybackView* mView;
};
