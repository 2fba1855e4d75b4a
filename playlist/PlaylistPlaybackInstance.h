// One playback of a clip on one player of a playlist's output. Made and kept by the main thread; the
// fade thread writes the level it plays at, so that level is atomic.
#pragma once

#include <QString>

#include <atomic>
#include <memory>

class SoundClip;

class PlaylistPlaybackInstance {
public:
    PlaylistPlaybackInstance(std::shared_ptr<SoundClip> clip, int soundPlayerIndex)
        : mSoundClip(std::move(clip)), mSoundPlayerIndex(soundPlayerIndex) {}

    const std::shared_ptr<SoundClip>& soundClip() const { return mSoundClip; }
    int soundPlayerIndex() const { return mSoundPlayerIndex; }
    // Any thread.
    float fadeVolume() const { return mFadeVolume.load(std::memory_order_relaxed); }
    void setFadeVolume(float volume) { mFadeVolume.store(volume, std::memory_order_relaxed); }

private:
    std::shared_ptr<SoundClip> mSoundClip;
    int mSoundPlayerIndex;
    std::atomic<float> mFadeVolume{0.0f};
};

using PlaylistPlaybackInstancePtr = std::shared_ptr<PlaylistPlaybackInstance>;
