#include "AUOutputPlaybackAdapter.h"

#include "audio/AUOutputController.h"
#include "audio/AUSoundPlayer.h"

AUOutputPlaybackAdapter::AUOutputPlaybackAdapter(std::shared_ptr<AUOutputController> output)
    : mOutput(std::move(output)) {}

QString AUOutputPlaybackAdapter::uniqueID() const {
    const auto out = mOutput.lock();
    return out ? out->uniqueID() : QString();
}

std::shared_ptr<AUSoundPlayer> AUOutputPlaybackAdapter::soundPlayerAtIndex(int index) const {
    const auto out = mOutput.lock();
    return out ? out->soundPlayerAtIndex(index) : nullptr;
}

int AUOutputPlaybackAdapter::firstAvailableSoundPlayer() {
    const auto out = mOutput.lock();
    const auto player = out ? out->firstAvailableSoundPlayer() : nullptr;
    return player ? static_cast<int>(player->index()) : -1;
}

void AUOutputPlaybackAdapter::setPlaybackInstance(const PlaybackInstancePtr& instance, int index) {
    if (const auto out = mOutput.lock())
        out->setPlaybackInstance(instance, index);
}

PlaybackInstancePtr AUOutputPlaybackAdapter::playbackInstanceOnPlayer(int index) const {
    const auto player = soundPlayerAtIndex(index);
    return player ? player->referenceObject() : nullptr;
}

int AUOutputPlaybackAdapter::openAudioFileAtURL(const QString& path, int index) {
    const auto out = mOutput.lock();
    return out ? out->openAudioFileAtURL(path, index) : -1;
}

void AUOutputPlaybackAdapter::setSoundPlayerVolume(float level, int index) {
    // A fade running or held on the player would otherwise put its own end level back at its next step.
    if (const auto player = soundPlayerAtIndex(index); player && player->fadeTakesLevel(level))
        return;
    if (const auto out = mOutput.lock())
        out->setSoundPlayerVolume(level, static_cast<quint64>(index));
}

void AUOutputPlaybackAdapter::startPlayback(int index, double positionInSeconds) {
    if (const auto out = mOutput.lock())
        out->startPlaybackForPlayerAtIndex(index, positionInSeconds);
}

void AUOutputPlaybackAdapter::stopPlayback(int index) {
    if (const auto out = mOutput.lock())
        out->stopPlaybackForPlayerAtIndex(index);
}

void AUOutputPlaybackAdapter::pausePlayback(int index) {
    if (const auto player = soundPlayerAtIndex(index))
        player->pausePlayback();
}

void AUOutputPlaybackAdapter::resumePlayback(int index) {
    if (const auto player = soundPlayerAtIndex(index))
        player->resumePlayback();
}

void AUOutputPlaybackAdapter::fade(float from, float to, double seconds, int index, bool stopAtEnd) {
    if (const auto out = mOutput.lock())
        out->fadeFromLevel(from, to, static_cast<float>(seconds), index, stopAtEnd);
}

double AUOutputPlaybackAdapter::currentPositionInSeconds(int index) const {
    const auto player = soundPlayerAtIndex(index);
    return player ? player->currentPositionInSeconds() : 0.0;
}

void AUOutputPlaybackAdapter::setCurrentPositionInSeconds(int index, double seconds) {
    if (const auto player = soundPlayerAtIndex(index))
        player->setCurrentPositionInSeconds(seconds);
}

bool AUOutputPlaybackAdapter::isPlaying(int index) const {
    const auto player = soundPlayerAtIndex(index);
    return player && player->isPlaying();
}

bool AUOutputPlaybackAdapter::isPaused(int index) const {
    const auto player = soundPlayerAtIndex(index);
    return player && player->isPaused();
}

int AUOutputPlaybackAdapter::fadeStatus(int index) const {
    const auto player = soundPlayerAtIndex(index);
    return player ? player->fadeStatus() : 0;
}

bool AUOutputPlaybackAdapter::isFadingToStop(int index) const {
    const auto player = soundPlayerAtIndex(index);
    return player && player->isFadingToStop();
}

bool AUOutputPlaybackAdapter::endStopFadeWithin(int index, double seconds) {
    const auto out = mOutput.lock();
    return out && out->endStopFadeWithin(index, static_cast<float>(seconds));
}

bool AUOutputPlaybackAdapter::isAutoGainControllerEnabled() const {
    const auto out = mOutput.lock();
    return out && out->isAutoGainControllerEnabled();
}

float AUOutputPlaybackAdapter::microphoneVolume() const {
    const auto out = mOutput.lock();
    return out ? out->microphoneVolume() : 0.0f;
}

void AUOutputPlaybackAdapter::setMicrophoneVolume(float volume) {
    if (const auto out = mOutput.lock())
        out->setMicrophoneVolume(volume);
}

void AUOutputPlaybackAdapter::setCurrentClip(const std::shared_ptr<SoundClip>& clip) {
    if (const auto out = mOutput.lock())
        out->setCurrentClip(clip);
}

bool AUOutputPlaybackAdapter::playbackIsStoppedForAllPlayers() const {
    const auto out = mOutput.lock();
    return !out || out->playbackIsStoppedForAllPlayers();
}

bool AUOutputPlaybackAdapter::anyPlayerPlaying() const {
    const auto out = mOutput.lock();
    return out && out->isPlaying();
}

bool AUOutputPlaybackAdapter::averagePower(int index, bool postMix, float* left, float* right) const {
    const auto out = mOutput.lock();
    return out && out->soundPlayerAveragePowerAtIndex(index, *left, *right, postMix) == 0;
}

bool AUOutputPlaybackAdapter::isStreamingAudioPackets() const {
    const auto out = mOutput.lock();
    // An output without a streamer is simply not streaming.
    return out && out->streamer() && out->streamer()->isStreamingAudioPackets();
}

bool AUOutputPlaybackAdapter::isRunning() const {
    const auto out = mOutput.lock();
    return out && out->isRunning();
}
