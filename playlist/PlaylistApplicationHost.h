// The application's services for playlist playback: the configured outputs (through a lookup the outputs
// registry installs), the shared preferences, the as-run log, the system log and the restart file in
// "PlaybackPositions". Main thread.
#pragma once

#include "AUOutputPlaybackAdapter.h"
#include "PlaylistPlaybackHost.h"

#include <QElapsedTimer>
#include <QMap>

#include <functional>
#include <memory>

class AUOutputController;

class PlaylistApplicationHost : public PlaylistPlaybackHost {
public:
    using OutputLookup = std::function<std::shared_ptr<AUOutputController>(const QString& uniqueID)>;
    using PlayingListener =
        std::function<void(const QString& playlistUniqueID, const QString& outputUniqueID)>;
    static void setOutputLookup(OutputLookup lookup);
    // The list of playing playlists of the application controller.
    static void setPlayingListener(PlayingListener listener);

    explicit PlaylistApplicationHost(QString restartFilePath);

    PlaylistPlaybackOutput* configuredOutputWithUniqueID(const QString& uniqueID) override;
    double now() const override;
    bool fileExists(const QString& path) const override;
    double probeMediaDuration(const QString& path) override;
    QVariant preference(const QString& key) const override;
    void writeToAsRunLog(const QString& line, bool isProblem) override;
    void consoleMessage(const QString& line) override;
    void writeRestartFile(const QVariantMap& contents) override;
    void eraseRestartFile() override;
    void playlistStartedOnOutput(const QString& playlistUniqueID, const QString& outputUniqueID) override;

private:
    QString mRestartFilePath;
    QElapsedTimer mClock;
    std::map<QString, std::unique_ptr<AUOutputPlaybackAdapter>> mAdapters;
};
