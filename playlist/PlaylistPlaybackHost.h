// The services playlist playback uses beyond its window: outputs, clock, files, preferences, logs, the
// restart file and the list of playing playlists. The application implements it; tests fake it. Main thread.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

class PlaylistPlaybackOutput;

class PlaylistPlaybackHost {
public:
    virtual ~PlaylistPlaybackHost() = default;

    // Null for an unknown or empty ID.
    virtual PlaylistPlaybackOutput* configuredOutputWithUniqueID(const QString& uniqueID) = 0;
    // Seconds on a monotonic clock.
    virtual double now() const = 0;
    virtual bool fileExists(const QString& path) const = 0;
    // The media duration of a file, or 0 when it cannot be read.
    virtual double probeMediaDuration(const QString& path) = 0;
    // An invalid value when unset.
    virtual QVariant preference(const QString& key) const = 0;
    virtual void writeToAsRunLog(const QString& line, bool isProblem) = 0;
    virtual void consoleMessage(const QString& line) = 0;
    // Replaced atomically; erasing ignores errors.
    virtual void writeRestartFile(const QVariantMap& contents) = 0;
    virtual void eraseRestartFile() = 0;
    // Records the playlist as the one playing on its output.
    virtual void playlistStartedOnOutput(const QString& playlistUniqueID, const QString& outputUniqueID) = 0;
};
