#include "AUOutputPlaybackAdapter.h"

#include "audio/AUOutputController.h"
#include "audio/AUSoundPlayer.h"

#include <algorithm>
#include <cmath>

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

namespace {
// Levels kept within what the mixer takes; a level that is no number is silence.
float mixerLevel(float level) {
    return std::isfinite(level) ? std::clamp(level, 0.0f, 2.0f) : 0.0f;
}
} // namespace

void AUOutputPlaybackAdapter::setStartLevels(float operatorLevel, float envelope, int index) {
    if (const auto player = soundPlayerAtIndex(index))
        player->setStartLevels(mixerLevel(operatorLevel), std::clamp(mixerLevel(envelope), 0.0f, 1.0f));
}

void AUOutputPlaybackAdapter::setOperatorLevel(float level, int index) {
    if (const auto player = soundPlayerAtIndex(index))
        player->setOperatorLevel(mixerLevel(level));
}

void AUOutputPlaybackAdapter::fadeOperatorLevel(float level, double seconds, int index) {
    if (const auto player = soundPlayerAtIndex(index))
        player->fadeOperatorLevel(mixerLevel(level), static_cast<float>(seconds));
}

void AUOutputPlaybackAdapter::fadeEnvelope(float envelope, double seconds, int index, bool stopAtEnd) {
    if (const auto player = soundPlayerAtIndex(index))
        player->fadeEnvelopeTo(std::clamp(mixerLevel(envelope), 0.0f, 1.0f), static_cast<float>(seconds),
                               stopAtEnd);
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
