// What preset playback needs of an output and its eight players; the output engine's adapter and the tests'
// recording fake implement it. Main thread, except where noted.
#pragma once

#include "PresetPlayback.h"

#include <QString>

#include <memory>

class SoundClip;

class PresetOutput {
public:
    virtual ~PresetOutput() = default;

    virtual QString uniqueID() const = 0;
    virtual bool isAutoGainControllerEnabled() const = 0;

    // The first player that is neither playing nor paused, or -1.
    virtual int firstAvailableSoundPlayer() const = 0;
    virtual bool isPlaying(int player) const = 0;
    // Not playing and with a position above 0.
    virtual bool isPaused(int player) const = 0;
    virtual bool isFadingOut(int player) const = 0;
    virtual double position(int player) const = 0;

    // The output reports the player's status, fade and volume changes for this playback.
    virtual void setPlaybackInstance(const std::shared_ptr<PresetPlayback>& playback, int player) = 0;
    // 0 when the file opened.
    virtual int openAudioFile(const QString& path, int player) = 0;
    virtual void setSoundPlayerVolume(double volume, int player) = 0;
    virtual void startPlayback(int player, double positionInSeconds) = 0;
    virtual void seek(int player, double positionInSeconds) = 0;
    virtual void stopPlayback(int player) = 0;
    virtual void pausePlayback(int player) = 0;
    virtual void resumePlayback(int player) = 0;
    // The end level is clamped to 0...2; a paused player is stopped or set at once.
    virtual void fade(double fromLevel, double toLevel, double duration, int player, bool stopAtEnd) = 0;
    // 0 when the levels (dB) were read.
    virtual int averagePower(int player, double* left, double* right, bool postMix) const = 0;

    virtual double microphoneVolume() const = 0;
    virtual void setMicrophoneVolume(double volume) = 0;
    // The clip whose title the stream carries.
    virtual void setCurrentClip(const std::shared_ptr<SoundClip>& clip) = 0;
};
