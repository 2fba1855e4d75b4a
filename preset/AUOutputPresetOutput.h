// Preset playback on a configured output of the engine: the player calls go to the output, and the players'
// notifications for the preset's playbacks come back to the preset player that started them. Main thread,
// except the volume reports, which the fade threads deliver.
#pragma once

#include "PresetOutput.h"

#include "audio/PlaybackInstance.h"
#include "platform/NotificationCenter.h"

#include <mutex>
#include <vector>

class AUOutputController;

class AUOutputPresetOutput : public PresetOutput {
public:
    // The output is not owned and must outlive this.
    explicit AUOutputPresetOutput(AUOutputController* output);
    ~AUOutputPresetOutput() override;

    QString uniqueID() const override;
    bool isAutoGainControllerEnabled() const override;
    int firstAvailableSoundPlayer() const override;
    bool isPlaying(int player) const override;
    bool isPaused(int player) const override;
    bool isFadingOut(int player) const override;
    double position(int player) const override;
    void setPlaybackInstance(const std::shared_ptr<PresetPlayback>& playback, int player) override;
    int openAudioFile(const QString& path, int player) override;
    void setSoundPlayerVolume(double volume, int player) override;
    void startPlayback(int player, double positionInSeconds) override;
    void seek(int player, double positionInSeconds) override;
    void stopPlayback(int player) override;
    void pausePlayback(int player) override;
    void resumePlayback(int player) override;
    void fade(double fromLevel, double toLevel, double duration, int player, bool stopAtEnd) override;
    int averagePower(int player, double* left, double* right, bool postMix) const override;
    double microphoneVolume() const override;
    void setMicrophoneVolume(double volume) override;
    void setCurrentClip(const std::shared_ptr<SoundClip>& clip) override;

private:
    struct Entry {
        PlaybackInstancePtr instance;
        std::weak_ptr<PresetPlayback> playback;
    };
    std::shared_ptr<PresetPlayback> playbackOf(const QVariantMap& object, bool forget);

    AUOutputController* mOutput;
    std::mutex mEntriesMutex;
    std::vector<Entry> mEntries;
    platform::ObserverToken mStatusToken, mFadeToken, mVolumeToken;
};
