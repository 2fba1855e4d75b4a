// What a schedule needs of the playlist documents and their windows, one playlist named by its path (the
// document controller keeps one document per file). The application's host drives the real playlist
// windows; tests drive a fake one. Main thread only.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

namespace platform {
struct Notification;
}

class SchedulePlaylistHost {
public:
    virtual ~SchedulePlaylistHost() = default;

    // The open document for the path, or a new one made with its window, shown and kept by the document
    // controller. False when the document cannot be made.
    virtual bool openPlaylist(const QString& path) = 0;
    virtual bool isOpen(const QString& path) const = 0;
    // Open playlist documents in the document controller's order.
    virtual QStringList openPlaylistPaths() const = 0;

    // False, and nothing changed, when the window does not list that output.
    virtual bool selectConfiguredOutputWithUniqueID(const QString& path, const QString& outputUniqueID) = 0;
    virtual QString configuredOutputUniqueID(const QString& path) const = 0;
    // Set the window's button and the document's flag. The scheduler's own settings never mark the
    // document edited, nor clear what the operator edited: a hand-over closes a document nobody edited.
    virtual void pressLoopButton(const QString& path, bool loop) = 0;
    virtual void pressChainButton(const QString& path, bool chain) = 0;
    // Set only the document's flag.
    virtual void setLoop(const QString& path, bool loop) = 0;
    virtual void setChain(const QString& path, bool chain) = 0;

    // Index of the first clip whose file is not offline, -1 when there is none.
    virtual int firstOnlineClipIndex(const QString& path) const = 0;
    virtual void setMustStop(const QString& path, bool mustStop) = 0;
    // From the clip's own start point when the position is -1; announces the start to every schedule.
    virtual void startClip(const QString& path, int clipIndex, double forcedPosition) = 0;
    // Seconds from the start of the playlist; false when no clip lies at that position.
    virtual bool startPlaybackAtAbsolutePosition(const QString& path, double position, bool entireClipOnly,
                                                 bool scheduled) = 0;
    virtual bool isPlaying(const QString& path) const = 0;
    // Remaining playing time of the whole playlist, in seconds, as its window last worked it out.
    virtual double remainingTime(const QString& path) const = 0;

    virtual bool isUsedByTheScheduler(const QString& path) const = 0;
    virtual void setIsUsedByTheScheduler(const QString& path, bool used) = 0;
    virtual void setLockPlayback(const QString& path, bool lock) = 0;
    virtual void setAbsoluteStartTime(const QString& path, double seconds) = 0;
    virtual bool closeHasBeenRequested(const QString& path) const = 0;
    // Stops the playlist and closes its window a few seconds later unless it was edited.
    virtual void requestClose(const QString& path) = 0;

    // Window placement, top-left screen coordinates.
    virtual QRect windowFrame(const QString& path) const = 0;
    virtual void bringToFront(const QString& path) = 0;
    virtual void setWindowFrame(const QString& path, const QRect& frame) = 0;
    // The main screen's area free of panels; empty without a screen.
    virtual QRect availableScreenArea() const = 0;

    // The playlist that a "PlaylistDocumentHasFinished" notification is about; empty when none.
    virtual QString playlistPathOfNotification(const platform::Notification& /*notification*/) const {
        return {};
    }

    // Opens the playlist for the operator as the Open command does.
    virtual bool openForOperator(const QString& path) = 0;
};
