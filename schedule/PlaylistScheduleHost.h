// The schedules' playlist host over the real playlist documents and windows: documents found or opened
// through the shared document controller, playback through each window's playback. Main thread only.
#pragma once

#include "SchedulePlaylistHost.h"

class PlaylistDocument;
class PlaylistPlayback;
class PlaylistWindowController;

// Playlists are named by path in each call, and the class declares no data members of its own. No
// document or window pointer is therefore kept here between calls, and a playlist closed by the
// operator leaves nothing stale behind in this object.
class PlaylistScheduleHost : public SchedulePlaylistHost {
public:
    bool openPlaylist(const QString& path) override;
    bool isOpen(const QString& path) const override;
    QStringList openPlaylistPaths() const override;
    bool selectConfiguredOutputWithUniqueID(const QString& path, const QString& outputUniqueID) override;
    QString configuredOutputUniqueID(const QString& path) const override;
    void pressLoopButton(const QString& path, bool loop) override;
    void pressChainButton(const QString& path, bool chain) override;
    void setLoop(const QString& path, bool loop) override;
    void setChain(const QString& path, bool chain) override;
    int firstOnlineClipIndex(const QString& path) const override;
    void setMustStop(const QString& path, bool mustStop) override;
    void startClip(const QString& path, int clipIndex, double forcedPosition) override;
    bool startPlaybackAtAbsolutePosition(const QString& path, double position, bool entireClipOnly,
                                         bool scheduled) override;
    bool isPlaying(const QString& path) const override;
    // ScheduleEngine reads 0 as the end of the playlist only when isPlaying is false. A 0 from a
    // playlist that still plays must not count as finished, or the next item would start over it.
    double remainingTime(const QString& path) const override;
    // This flag keeps schedules apart: ScheduleEngine takes over a playlist playing on another
    // output only when it is not set.
    bool isUsedByTheScheduler(const QString& path) const override;
    void setIsUsedByTheScheduler(const QString& path, bool used) override;
    void setLockPlayback(const QString& path, bool lock) override;
    void setAbsoluteStartTime(const QString& path, double seconds) override;
    bool closeHasBeenRequested(const QString& path) const override;
    void requestClose(const QString& path) override;
    // ScheduleEngine takes a width below 10 as no usable size and falls back to its default frame.
    QRect windowFrame(const QString& path) const override;
    void bringToFront(const QString& path) override;
    void setWindowFrame(const QString& path, const QRect& frame) override;
    QRect availableScreenArea() const override;
    QString playlistPathOfNotification(const platform::Notification& notification) const override;
    bool openForOperator(const QString& path) override;

private:
    PlaylistDocument* document(const QString& path) const;
    PlaylistWindowController* windowController(const QString& path) const;
    PlaylistPlayback* playback(const QString& path) const;
};
