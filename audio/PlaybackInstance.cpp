/*
 * Ties a clip to a player and its index for one playback, and derives the clip's gain from a
 * correction stored beforehand and the volume read at each call.
 */
#include "PlaybackInstance.h"

#include "AUSoundPlayer.h"

#include <algorithm>

PlaybackInstance::PlaybackInstance(SoundClipPtr soundClip, std::shared_ptr<AUSoundPlayer> soundPlayer,
                                   qint64 soundPlayerIndex)
    : mSoundClip(std::move(soundClip)), mSoundPlayer(std::move(soundPlayer)),
      mSoundPlayerIndex(soundPlayerIndex) {}

std::shared_ptr<PlaybackInstance> PlaybackInstance::playbackInstanceWithSoundClip(
    SoundClipPtr soundClip, std::shared_ptr<AUSoundPlayer> soundPlayer, qint64 soundPlayerIndex) {
    return std::make_shared<PlaybackInstance>(std::move(soundClip), std::move(soundPlayer), soundPlayerIndex);
}

void PlaybackInstance::takeGainCorrection(bool autoGain) {
    mGainCorrection.store(autoGain && mSoundClip ? mSoundClip->autoGainCorrection() : 1.0);
}

double PlaybackInstance::clipGain() const {
    // A correction of 0.5 and a volume of 0.8 give 0.4; without a clip the gain is 0.
    return mSoundClip ? std::max(0.0, mGainCorrection.load() * mSoundClip->volume()) : 0.0;
}
