// A recording stand-in for an output of eight players: it keeps what each player was asked, reports
// status changes to the preset player as the real output does, and fails opens on request. Main thread.
#pragma once

#include "preset/PresetOutput.h"
#include "preset/PresetPlayer.h"

#include <QSet>
#include <QStringList>

#include <array>

class FakeOutput : public PresetOutput {
public:
    struct Player {
        bool playing = false;
        bool fadingOut = false;
        double position = 0.0;
        double volume = 0.0;
        QString path;
        std::shared_ptr<PresetPlayback> playback;
    };
    struct Fade {
        int player;
        double from, to, duration;
        bool stopAtEnd;
    };

    explicit FakeOutput(QString id) : mID(std::move(id)) {}

    PresetPlayer* listener = nullptr;
    std::array<Player, 8> players;
    QList<Fade> fades;
    QStringList calls;
    QSet<QString> failingPaths;
    bool autoGain = false;
    double microphone = 0.0;
    std::shared_ptr<SoundClip> currentClip;

    QString uniqueID() const override { return mID; }
    bool isAutoGainControllerEnabled() const override { return autoGain; }
    int firstAvailableSoundPlayer() const override {
        for (int i = 0; i < 8; ++i)
            if (!players[i].playing && !isPaused(i))
                return i;
        return -1;
    }
    bool isPlaying(int i) const override { return players[i].playing; }
    bool isPaused(int i) const override { return !players[i].playing && players[i].position > 0.0; }
    bool isFadingOut(int i) const override { return players[i].fadingOut; }
    double position(int i) const override { return players[i].position; }
    void setPlaybackInstance(const std::shared_ptr<PresetPlayback>& playback, int i) override {
        players[i].playback = playback;
    }
    int openAudioFile(const QString& path, int i) override {
        calls << QStringLiteral("open %1 %2").arg(i).arg(path);
        if (failingPaths.contains(path))
            return -43;
        players[i].path = path;
        return 0;
    }
    void setSoundPlayerVolume(double volume, int i) override { players[i].volume = volume; }
    void startPlayback(int i, double position) override {
        calls << QStringLiteral("start %1 at %2").arg(i).arg(position);
        players[i].playing = true;
        players[i].position = position;
        report(i, 2);
    }
    void seek(int i, double position) override {
        calls << QStringLiteral("seek %1 to %2").arg(i).arg(position);
        players[i].position = position;
    }
    void stopPlayback(int i) override {
        calls << QStringLiteral("stop %1").arg(i);
        const bool wasActive = players[i].playing || isPaused(i);
        players[i].playing = players[i].fadingOut = false;
        players[i].position = 0.0;
        if (wasActive)
            report(i, 0);
    }
    void pausePlayback(int i) override {
        calls << QStringLiteral("pause %1").arg(i);
        players[i].playing = false;
        players[i].position = std::max(players[i].position, 0.1);
        report(i, 1);
    }
    void resumePlayback(int i) override {
        calls << QStringLiteral("resume %1").arg(i);
        players[i].playing = true;
        report(i, 2);
    }
    void fade(double from, double to, double duration, int i, bool stopAtEnd) override {
        fades << Fade{i, from, to, duration, stopAtEnd};
        if (stopAtEnd && (duration <= 0.0 || isPaused(i))) {
            stopPlayback(i);
            return;
        }
        players[i].fadingOut = stopAtEnd;
        players[i].volume = std::clamp(to, 0.0, 2.0);
    }
    int averagePower(int, double* left, double* right, bool) const override {
        *left = -12.0;
        *right = -14.0;
        return 0;
    }
    double microphoneVolume() const override { return microphone; }
    void setMicrophoneVolume(double volume) override { microphone = volume; }
    void setCurrentClip(const std::shared_ptr<SoundClip>& clip) override { currentClip = clip; }

    // Ends the fades that stop their players, as the fade threads would.
    void finishFades() {
        for (int i = 0; i < 8; ++i)
            if (players[i].fadingOut)
                stopPlayback(i);
    }
    int busyPlayers() const {
        int n = 0;
        for (const Player& p : players)
            n += p.playing;
        return n;
    }

private:
    void report(int i, int status) {
        if (listener && players[i].playback)
            listener->soundPlayerPlaybackStatusDidChange(players[i].playback, status);
    }
    QString mID;
};
