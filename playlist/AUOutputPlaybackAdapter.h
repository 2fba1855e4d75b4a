// Playlist playback's view of a configured output of the engine: every call goes to the output controller
// or its players. Main thread; the controller may go away, so the adapter holds it weakly.
#pragma once

#include "PlaylistPlaybackOutput.h"

#include <memory>

class AUOutputController;

class AUOutputPlaybackAdapter : public PlaylistPlaybackOutput {
public:
    explicit AUOutputPlaybackAdapter(std::shared_ptr<AUOutputController> output);

    AUOutputController* controller() const { return mOutput.lock().get(); }

    QString uniqueID() const override;
    std::shared_ptr<AUSoundPlayer> soundPlayerAtIndex(int index) const override;
    int firstAvailableSoundPlayer() override;
    void setPlaybackInstance(const PlaybackInstancePtr& instance, int index) override;
    PlaybackInstancePtr playbackInstanceOnPlayer(int index) const override;
    int openAudioFileAtURL(const QString& path, int index) override;
    void setStartLevels(float operatorLevel, float envelope, int index) override;
    void setOperatorLevel(float level, int index) override;
    void fadeOperatorLevel(float level, double seconds, int index) override;
    void fadeEnvelope(float envelope, double seconds, int index, bool stopAtEnd) override;
    void startPlayback(int index, double positionInSeconds) override;
    void stopPlayback(int index) override;
    void pausePlayback(int index) override;
    void resumePlayback(int index) override;
    double currentPositionInSeconds(int index) const override;
    void setCurrentPositionInSeconds(int index, double seconds) override;
    bool isPlaying(int index) const override;
    bool isPaused(int index) const override;
    int fadeStatus(int index) const override;
    bool isFadingToStop(int index) const override;
    bool endStopFadeWithin(int index, double seconds) override;
    bool isAutoGainControllerEnabled() const override;
    float microphoneVolume() const override;
    void setMicrophoneVolume(float volume) override;
    void setCurrentClip(const std::shared_ptr<SoundClip>& clip) override;
    bool playbackIsStoppedForAllPlayers() const override;
    bool anyPlayerPlaying() const override;
    bool averagePower(int index, bool postMix, float* left, float* right) const override;
    bool isStreamingAudioPackets() const override;
    bool isRunning() const override;

private:
    std::weak_ptr<AUOutputController> mOutput;
};
