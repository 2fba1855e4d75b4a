/*
 * Adapts an AUOutputController to the preset players, which name its sound players by index.
 * Commands go down with levels and types converted. Reports come back as three notifications
 * carrying a PlaybackInstance, which playbackOf looks up in a mutex-guarded list to find the
 * PresetPlayback it was made for; status and fade reports then go to that playback's listener.
 * setPlaybackInstance adds the entry and a status of 0 removes it. Entries hold playbacks weakly,
 * so the list keeps none alive.
 */
#include "AUOutputPresetOutput.h"

#include "PresetPlayer.h"

#include "audio/AUOutputController.h"
#include "audio/AUSoundPlayer.h"

#include <QUrl>

// The callbacks capture this, so the tokens must not outlive the object. A report about an
// instance not registered here finds no entry and is ignored.
AUOutputPresetOutput::AUOutputPresetOutput(AUOutputController* output) : mOutput(output) {
    auto& center = platform::NotificationCenter::defaultCenter();
    mStatusToken =
        center.addObserver(AUSoundPlayer::PlaybackStatusDidChangeNotification, nullptr,
                           [this](const platform::Notification& note) {
                               const QVariantMap object = note.object.toMap();
                               const int status = object.value("playbackStatusNumber").toInt();
                               // Status 0 removes the entry but still returns the playback, so the
                               // listener gets this last report and later ones for the same
                               // instance find nothing.
                               if (auto playback = playbackOf(object, status == 0))
                                   if (auto* player = qobject_cast<PresetPlayer*>(playback->listener))
                                       player->soundPlayerPlaybackStatusDidChange(playback, status);
                           });
    // A fade report leaves the entry in place, since a status report for the same instance may
    // still follow.
    mFadeToken = center.addObserver(
        AUSoundPlayer::FadeStatusDidChangeNotification, nullptr, [this](const platform::Notification& note) {
            const QVariantMap object = note.object.toMap();
            if (auto playback = playbackOf(object, false))
                if (auto* player = qobject_cast<PresetPlayer*>(playback->listener))
                    player->soundPlayerFadeStatusDidChange(playback,
                                                           object.value("fadeStatusNumber").toInt());
        });
    // Fade threads: only the playback's atomic level and the clip's locked field are written.
    mVolumeToken = center.addObserver(AUSoundPlayer::VolumeDidChangeNotification, nullptr,
                                      [this](const platform::Notification& note) {
                                          // No listener is called on this path, because the report
                                          // may arrive on a fade thread.
                                          const QVariantMap object = note.object.toMap();
                                          if (auto playback = playbackOf(object, false)) {
                                              const double volume = object.value("fadeVolume").toDouble();
                                              playback->fadeVolume = volume;
                                              playback->clip->setFadeVolume(float(volume));
                                          }
                                      });
}

// The tokens go first, while the mutex and the list that the callbacks use still exist.
AUOutputPresetOutput::~AUOutputPresetOutput() {
    mStatusToken.reset();
    mFadeToken.reset();
    mVolumeToken.reset();
}

// Matches by the identity of the instance, not by player index, so a late report from an earlier
// playback on a reused player is not taken for the new one. The lock ends on return, so a listener
// may call setPlaybackInstance from its report without waiting on this mutex; the returned pointer
// keeps the playback alive meanwhile.
std::shared_ptr<PresetPlayback> AUOutputPresetOutput::playbackOf(const QVariantMap& object, bool forget) {
    const auto instance = object.value("playbackInstance").value<PlaybackInstancePtr>();
    if (!instance)
        return nullptr;
    std::lock_guard lock(mEntriesMutex);
    for (auto it = mEntries.begin(); it != mEntries.end(); ++it)
        if (it->instance == instance) {
            // The playback is taken before the erase, which destroys the entry. Returning right
            // after it keeps the loop off the invalid iterator.
            auto playback = it->playback.lock();
            if (forget || !playback)
                mEntries.erase(it);
            return playback;
        }
    return nullptr;
}

QString AUOutputPresetOutput::uniqueID() const {
    return mOutput->uniqueID();
}

bool AUOutputPresetOutput::isAutoGainControllerEnabled() const {
    return mOutput->isAutoGainControllerEnabled();
}

// Gives -1 when the controller has no player to offer, so callers must check before using the
// index.
int AUOutputPresetOutput::firstAvailableSoundPlayer() const {
    const AUSoundPlayerPtr player = mOutput->firstAvailableSoundPlayer();
    return player ? int(player->index()) : -1;
}

// An index without a player counts as not playing; the paused and fading queries answer the same
// way.
bool AUOutputPresetOutput::isPlaying(int player) const {
    const auto p = mOutput->soundPlayerAtIndex(player);
    return p && p->isPlaying();
}

bool AUOutputPresetOutput::isPaused(int player) const {
    const auto p = mOutput->soundPlayerAtIndex(player);
    return p && p->isPaused();
}

bool AUOutputPresetOutput::isFadingOut(int player) const {
    const auto p = mOutput->soundPlayerAtIndex(player);
    return p && p->isFadingOut();
}

// 0.0 stands both for a missing player and for the very start of a file.
double AUOutputPresetOutput::position(int player) const {
    const auto p = mOutput->soundPlayerAtIndex(player);
    return p ? p->currentPositionInSeconds() : 0.0;
}

void AUOutputPresetOutput::setPlaybackInstance(const std::shared_ptr<PresetPlayback>& playback, int player) {
    auto instance = PlaybackInstance::playbackInstanceWithSoundClip(
        playback->clip, mOutput->soundPlayerAtIndex(player), player);
    {
        std::lock_guard lock(mEntriesMutex);
        // Entries of playbacks that went away without a stop report are dropped here.
        std::erase_if(mEntries, [](const Entry& entry) { return entry.playback.expired(); });
        mEntries.push_back({instance, playback});
    }
    // The entry is in the list before the controller gets the instance, so a report raised during
    // this call already finds its playback. The mutex is free by then, as playbackOf needs it.
    mOutput->setPlaybackInstance(instance, player);
}

int AUOutputPresetOutput::openAudioFile(const QString& path, int player) {
    return mOutput->openAudioFileAtURL(QUrl::fromLocalFile(path).toString(), player);
}

void AUOutputPresetOutput::setSoundPlayerVolume(double volume, int player) {
    mOutput->setSoundPlayerVolume(float(volume), quint64(player));
}

void AUOutputPresetOutput::startPlayback(int player, double positionInSeconds) {
    mOutput->startPlaybackForPlayerAtIndex(player, positionInSeconds);
}

// The player is looked up anew for each call; seek, pause and resume do nothing when there is
// none.
void AUOutputPresetOutput::seek(int player, double positionInSeconds) {
    if (const auto p = mOutput->soundPlayerAtIndex(player))
        p->setCurrentPositionInSeconds(positionInSeconds);
}

void AUOutputPresetOutput::stopPlayback(int player) {
    mOutput->stopPlaybackForPlayerAtIndex(player);
}

void AUOutputPresetOutput::pausePlayback(int player) {
    if (const auto p = mOutput->soundPlayerAtIndex(player))
        p->pausePlayback();
}

void AUOutputPresetOutput::resumePlayback(int player) {
    if (const auto p = mOutput->soundPlayerAtIndex(player))
        p->resumePlayback();
}

void AUOutputPresetOutput::fade(double fromLevel, double toLevel, double duration, int player,
                                bool stopAtEnd) {
    mOutput->fadeFromLevel(float(fromLevel), float(toLevel), float(duration), player, stopAtEnd);
}

// The controller fills floats by reference while callers want doubles, hence the locals. Both
// outputs are written whatever the status, so neither pointer may be null, and they read zero if
// the controller sets nothing.
int AUOutputPresetOutput::averagePower(int player, double* left, double* right, bool postMix) const {
    float l = 0.0f, r = 0.0f;
    const int status = mOutput->soundPlayerAveragePowerAtIndex(player, l, r, postMix);
    *left = l;
    *right = r;
    return status;
}

double AUOutputPresetOutput::microphoneVolume() const {
    return mOutput->microphoneVolume();
}

void AUOutputPresetOutput::setMicrophoneVolume(double volume) {
    mOutput->setMicrophoneVolume(float(volume));
}

void AUOutputPresetOutput::setCurrentClip(const std::shared_ptr<SoundClip>& clip) {
    mOutput->setCurrentClip(clip);
}
