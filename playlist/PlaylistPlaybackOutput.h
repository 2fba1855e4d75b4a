// What playlist playback needs of an output and its players, by player index. The real output controller
// is adapted to it; tests record the calls. Main thread, but for the notifications the adapter delivers.
//
// A clip's level is the product of stages that never overwrite one another: its fade envelope (0 silent to
// 1 full: fade-in, fade-out, stop fade) and the operator's level (the fader times the clip's start gain),
// each moved by fades of its own. What the players report as a clip's level is that product, the level
// heard.
#pragma once

#include "audio/PlaybackInstance.h"

#include <QString>

#include <memory>

class AUSoundPlayer;
class SoundClip;

class PlaylistPlaybackOutput {
public:
    virtual ~PlaylistPlaybackOutput() = default;

    virtual QString uniqueID() const = 0;
    // The engine's player behind an index, for the playback instance; tests have none.
    virtual std::shared_ptr<AUSoundPlayer> soundPlayerAtIndex(int index) const = 0;
    // -1 when every player is playing or paused.
    virtual int firstAvailableSoundPlayer() = 0;
    // Ties an instance to a player so that its status, fade and volume notifications name it; a null
    // instance detaches. The adapter writes the fade thread's levels straight into the instance.
    virtual void setPlaybackInstance(const PlaybackInstancePtr& instance, int index) = 0;
    // The instance a player carries now (it keeps the last one until another is attached); null when the
    // output cannot tell. A player taken by a newer clip no longer plays the older one.
    virtual PlaybackInstancePtr playbackInstanceOnPlayer(int index) const {
        (void)index;
        return nullptr;
    }
    // 0 on success.
    virtual int openAudioFileAtURL(const QString& path, int index) = 0;
    // Both stages as a clip starts, before its player plays: the operator's level and the envelope (0 for a
    // fade-in, else 1).
    virtual void setStartLevels(float operatorLevel, float envelope, int index) = 0;
    // The operator's level now (fader, MIDI fader, clip volume): a duck's fade on its way, or held by a
    // pause, goes there instead over the time it has left. The envelope goes on as it was.
    virtual void setOperatorLevel(float level, int index) = 0;
    // A duck: the operator's level from where it is to level over that many seconds.
    virtual void fadeOperatorLevel(float level, double seconds, int index) = 0;
    // The envelope from where it is to envelope over that many seconds, stopping the clip there if asked;
    // a clip on its way out keeps its stop fade.
    virtual void fadeEnvelope(float envelope, double seconds, int index, bool stopAtEnd) = 0;
    virtual void startPlayback(int index, double positionInSeconds) = 0;
    virtual void stopPlayback(int index) = 0;
    virtual void pausePlayback(int index) = 0;
    virtual void resumePlayback(int index) = 0;
    virtual double currentPositionInSeconds(int index) const = 0;
    // Restarts playback there when the player plays.
    virtual void setCurrentPositionInSeconds(int index, double seconds) = 0;
    virtual bool isPlaying(int index) const = 0;
    virtual bool isPaused(int index) const = 0;
    // 0 none, 1 fading in, 2 fading out: a duck going down is fading out as well.
    virtual int fadeStatus(int index) const = 0;
    // The player's clip is on its way out: a fade that stops it runs. Only such a clip is left to its fade
    // by a later Next or start, and bounded by a Stop; a ducking one is handled like any clip on air.
    virtual bool isFadingToStop(int index) const = 0;
    // Stop asked of a clip on its way out: it goes no later than that many seconds from now (0 at once), its
    // stop fade hurried from where it is if it would take longer; a sooner end is kept. False, and nothing
    // done, when the clip is not on its way out.
    virtual bool endStopFadeWithin(int index, double seconds) = 0;

    virtual bool isAutoGainControllerEnabled() const = 0;
    virtual float microphoneVolume() const = 0;
    virtual void setMicrophoneVolume(float volume) = 0;
    // The clip whose artist and title go to the streaming server.
    virtual void setCurrentClip(const std::shared_ptr<SoundClip>& clip) = 0;
    virtual bool playbackIsStoppedForAllPlayers() const = 0;
    virtual bool anyPlayerPlaying() const = 0;
    // False when the meters cannot be read.
    virtual bool averagePower(int index, bool postMix, float* left, float* right) const = 0;
    virtual bool isStreamingAudioPackets() const = 0;
    // False while the output does not play out (its device failed); its players keep their clips.
    virtual bool isRunning() const { return true; }
};
