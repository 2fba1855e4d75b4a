// What a playlist row asks of its window: the document and the table, the clip on air, and the edits
// that reach beyond the row. Main thread.
#pragma once

class PlaylistDocument;
class RowTableView;

class PlaylistTableCellDelegate {
public:
    virtual ~PlaylistTableCellDelegate() = default;
    virtual PlaylistDocument* playlistDocument() const = 0;
    virtual RowTableView* playlistTableView() const = 0;
    virtual int indexOfCurrentlyPlayingClip() const = 0;
    virtual bool playlistIsPlaying() const = 0;
    virtual bool isKeyWindow() const = 0;
    // False while the window's output does not play out: its clip on air is held, not heard.
    virtual bool outputIsRunning() const { return true; }
    // One change of the document.
    virtual void makeDocumentDirty() = 0;
    // The clip on air takes its new gain.
    virtual void updateVolumeForPlayingPlaybackInstance() = 0;
    // The pointer is over the row's waveforms, or left them.
    virtual void mouseEnterWaveformAtRow(int row) = 0;
    virtual void mouseExitWaveformAtRow(int row) = 0;
    // A point typed into the row changed the clip's length: the start times follow, and it is a change.
    virtual void clipPointsDidChange(int row) {
        (void)row;
        makeDocumentDirty();
    }
    // The row's clear buttons and disclosure button.
    virtual void resetInPoint(int row) = 0;
    virtual void resetOutPoint(int row) = 0;
    virtual void waveformButtonPushed(int row) = 0;
};
