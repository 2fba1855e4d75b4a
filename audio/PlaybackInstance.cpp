#include "PlaybackInstance.h"

#include "AUSoundPlayer.h"

PlaybackInstance::PlaybackInstance(SoundClipPtr soundClip, std::shared_ptr<AUSoundPlayer> soundPlayer,
                                   qint64 soundPlayerIndex)
    : mSoundClip(std::move(soundClip)), mSoundPlayer(std::move(soundPlayer)),
      mSoundPlayerIndex(soundPlayerIndex) {}

std::shared_ptr<PlaybackInstance> PlaybackInstance::playbackInstanceWithSoundClip(
    SoundClipPtr soundClip, std::shared_ptr<AUSoundPlayer> soundPlayer, qint64 soundPlayerIndex) {
    return std::make_shared<PlaybackInstance>(std::move(soundClip), std::move(soundPlayer), soundPlayerIndex);
}
