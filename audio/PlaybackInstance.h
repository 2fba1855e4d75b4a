// The record of one running playback: which clip, on which player and index, at which fader level and with
// which auto gain correction. Windows keep it; players carry it in their notifications. fadeVolume is
// written on the main thread and on fade threads, so it is atomic; the correction is taken once at the start;
// the rest never changes.
#pragma once

#include "clips/SoundClip.h"

#include <QMetaType>

#include <atomic>
#include <memory>

class AUSoundPlayer;

class PlaybackInstance {
public:
    PlaybackInstance(SoundClipPtr soundClip, std::shared_ptr<AUSoundPlayer> soundPlayer,
                     qint64 soundPlayerIndex);
    static std::shared_ptr<PlaybackInstance>
    playbackInstanceWithSoundClip(SoundClipPtr soundClip, std::shared_ptr<AUSoundPlayer> soundPlayer,
                                  qint64 soundPlayerIndex);

    SoundClipPtr soundClip() const { return mSoundClip; }
    std::shared_ptr<AUSoundPlayer> soundPlayer() const { return mSoundPlayer; }
    qint64 soundPlayerIndex() const { return mSoundPlayerIndex; }
    double fadeVolume() const { return mFadeVolume.load(); }
    void setFadeVolume(double volume) { mFadeVolume.store(volume); }
    // Taken as the clip starts: its auto gain correction then, or none without auto gain. The clip keeps it
    // until it stops, so an analysis that ends while it plays corrects its next start, not the one on air.
    void takeGainCorrection(bool autoGain);
    // The clip's gain on air: its volume times the correction it started with, never negative.
    double clipGain() const;

private:
    const SoundClipPtr mSoundClip;
    // The player and the instance hold each other; the output breaks the pair when it drops its players.
    const std::shared_ptr<AUSoundPlayer> mSoundPlayer;
    const qint64 mSoundPlayerIndex;
    std::atomic<double> mFadeVolume{1.0};
    std::atomic<double> mGainCorrection{1.0};
};

using PlaybackInstancePtr = std::shared_ptr<PlaybackInstance>;
Q_DECLARE_METATYPE(PlaybackInstancePtr)
