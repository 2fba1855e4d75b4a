/*
 * Answers what playlist playback asks of the application: outputs, time, files, preferences, logs
 * and the restart file. The output lookup and the listener for started playlists are shared by all
 * hosts and installed from outside; until then no output is found and starts go unreported. Each
 * host keeps its own clock, restart file path and one adapter per output ID.
 */
#include "PlaylistApplicationHost.h"

#include "audio/AUOutputController.h"
#include "audio/AUSoundPlayer.h"
#include "core/AsRunLog.h"
#include "core/UserDefaults.h"

#include "platform/AtomicFile.h"
#include "platform/PropertyList.h"
#include "platform/SystemLog.h"

#include <QFileInfo>

namespace {
PlaylistApplicationHost::OutputLookup& outputLookup() {
    static PlaylistApplicationHost::OutputLookup lookup;
    return lookup;
}
PlaylistApplicationHost::PlayingListener& playingListener() {
    static PlaylistApplicationHost::PlayingListener listener;
    return listener;
}
} // namespace

void PlaylistApplicationHost::setOutputLookup(OutputLookup lookup) {
    outputLookup() = std::move(lookup);
}

void PlaylistApplicationHost::setPlayingListener(PlayingListener listener) {
    playingListener() = std::move(listener);
}

PlaylistApplicationHost::PlaylistApplicationHost(QString restartFilePath)
    : mRestartFilePath(std::move(restartFilePath)) {
    mClock.start();
}

PlaylistPlaybackOutput* PlaylistApplicationHost::configuredOutputWithUniqueID(const QString& uniqueID) {
    if (uniqueID.isEmpty() || !outputLookup())
        return nullptr;
    // Asked on every call, so an output that is gone gives null even while its old adapter is
    // still in the map.
    const std::shared_ptr<AUOutputController> output = outputLookup()(uniqueID);
    if (!output)
        return nullptr;
    auto& adapter = mAdapters[uniqueID];
    // An output made again under the same ID gets a new adapter.
    if (!adapter || adapter->controller() != output.get())
        adapter = std::make_unique<AUOutputPlaybackAdapter>(output);
    // The host keeps ownership: the pointer is good until a later call finds another controller
    // under this ID, or the host is destroyed.
    return adapter.get();
}

// Seconds since this host was made, fit for measuring intervals but not for the time of day or for
// comparing two hosts.
double PlaylistApplicationHost::now() const {
    return static_cast<double>(mClock.nsecsElapsed()) / 1e9;
}

bool PlaylistApplicationHost::fileExists(const QString& path) const {
    return !path.isEmpty() && QFileInfo::exists(path);
}

double PlaylistApplicationHost::probeMediaDuration(const QString& path) {
    // A temporary player opens the file just to read its length; a failed opening gives 0.0.
    const auto probe = AUSoundPlayer::create(0);
    return probe->openAudioFileAtURL(path) == 0 ? probe->durationInSeconds() : 0.0;
}

QVariant PlaylistApplicationHost::preference(const QString& key) const {
    return UserDefaults::sharedUserDefaults().objectForKey(key);
}

void PlaylistApplicationHost::writeToAsRunLog(const QString& line, bool isProblem) {
    AsRunLog::shared().writeStringToLog(line, isProblem);
}

void PlaylistApplicationHost::consoleMessage(const QString& line) {
    platform::SystemLog::write(line);
}

void PlaylistApplicationHost::writeRestartFile(const QVariantMap& contents) {
    // With an empty path, writing and erasing both do nothing.
    if (mRestartFilePath.isEmpty())
        return;
    QString error;
    if (!platform::PropertyList::writeFile(mRestartFilePath, contents, platform::PropertyList::Format::XML,
                                           &error))
        platform::SystemLog::write(QStringLiteral("Playback position not saved: %1").arg(error));
}

void PlaylistApplicationHost::eraseRestartFile() {
    if (!mRestartFilePath.isEmpty())
        platform::removeProgramFile(mRestartFilePath);
}

void PlaylistApplicationHost::playlistStartedOnOutput(const QString& playlistUniqueID,
                                                      const QString& outputUniqueID) {
    if (playingListener())
        playingListener()(playlistUniqueID, outputUniqueID);
}
