// A recording stand-in for an output of eight players: it keeps what each player was asked, reports
// status changes to the preset player as the real output does, and fails opens on request. Main thread.
#pragma once

#include "playlist/PlaylistPlaybackOutput.h"
#include "preset/PresetPlayer.h"

#include <QSet>
#include <QStringList>

#include <array>

// Time does not pass here: a fade jumps to its target level at once, and a player fading to a stop
// keeps playing until a test calls finishFades or something stops it.
class FakeOutput : public PlaylistPlaybackOutput {
public:
    // There is no paused flag. A player counts as paused when it is not playing and its position
    // is above zero, so the methods below must keep the position in step with the state.
    struct Player {
        bool playing = false;
        bool fadingOut = false;   // a fade that stops the player runs
        bool fallingFade = false; // a fade down that keeps it playing (a duck) runs
        double position = 0.0;
        double volume = 0.0; // the operator's level
        double envelope = 1.0;
        // Stays at -1 until the first start, which tells a player that never started from one that
        // started silent at 0.
        double volumeAtStart = -1.0; // what is heard as it starts
        double fadeLeft = 0.0;       // seconds the stop fade has left
        QString path;
        PlaybackInstancePtr playback;
    };
    struct Fade {
        int player;
        double from, to, duration;
        bool stopAtEnd;
        bool operatorLevel = false; // a duck's, else the envelope's
    };

    explicit FakeOutput(QString id) : mID(std::move(id)) {}

    PresetPlayer* listener = nullptr;
    std::array<Player, 8> players;
    // Holds every fade asked for, including those a player then ignored. Fades are not written to
    // the call list.
    QList<Fade> fades;
    QStringList calls;
    QSet<QString> failingPaths;
    bool autoGain = false;
    double microphone = 0.0;
    bool running = true;
    std::shared_ptr<SoundClip> currentClip;

    QString uniqueID() const override { return mID; }
    bool isAutoGainControllerEnabled() const override { return autoGain; }
    std::shared_ptr<AUSoundPlayer> soundPlayerAtIndex(int) const override { return nullptr; }
    // A player fading out still counts as playing, so it is not offered until its fade has ended.
    // With all eight playing or paused the result is -1.
    int firstAvailableSoundPlayer() override {
        for (int i = 0; i < 8; ++i)
            if (!players[i].playing && !isPaused(i))
                return i;
        return -1;
    }
    bool isPlaying(int i) const override { return players[i].playing; }
    bool isPaused(int i) const override { return !players[i].playing && players[i].position > 0.0; }
    int fadeStatus(int i) const override { return players[i].fadingOut || players[i].fallingFade ? 2 : 0; }
    bool isFadingToStop(int i) const override { return players[i].fadingOut; }
    double currentPositionInSeconds(int i) const override { return players[i].position; }
    void setPlaybackInstance(const PlaybackInstancePtr& playback, int i) override {
        players[i].playback = playback;
    }
    // The attempt is logged before the failure check, so a refused open shows in the calls too,
    // while the player keeps its earlier path.
    int openAudioFileAtURL(const QString& path, int i) override {
        calls << QStringLiteral("open %1 %2").arg(i).arg(path);
        if (failingPaths.contains(path))
            return -43;
        players[i].path = path;
        return 0;
    }
    void setStartLevels(float volume, float envelope, int i) override {
        players[i].volume = volume;
        players[i].envelope = envelope;
    }
    void setOperatorLevel(float volume, int i) override { players[i].volume = volume; }
    void fadeOperatorLevel(float to, double duration, int i) override {
        fades << Fade{i, players[i].volume, to, duration, false, true};
        // Compared before the volume is overwritten: from 1.0 to 0.25 is a falling fade, from 0.25
        // to 1.0 is not. A player on its way to a stop keeps its flag unchanged.
        if (!players[i].fadingOut)
            players[i].fallingFade = to < players[i].volume;
        players[i].volume = std::clamp(double(to), 0.0, 2.0);
    }
    void startPlayback(int i, double position) override {
        calls << QStringLiteral("start %1 at %2").arg(i).arg(position);
        players[i].playing = true;
        players[i].position = position;
        // Taken from the levels set before the start, and before the report, so nothing the
        // listener does in response can change it. A volume of 0.5 with an envelope of 0.5 gives
        // 0.25.
        players[i].volumeAtStart = players[i].volume * players[i].envelope;
        report(i, 2);
    }
    void setCurrentPositionInSeconds(int i, double position) override {
        calls << QStringLiteral("seek %1 to %2").arg(i).arg(position);
        players[i].position = position;
    }
    void stopPlayback(int i) override {
        calls << QStringLiteral("stop %1").arg(i);
        // Read before the reset, because a paused player is known by its position. Stopping an
        // idle player is logged but not reported, so the listener gets no second stop.
        const bool wasActive = players[i].playing || isPaused(i);
        players[i].playing = players[i].fadingOut = players[i].fallingFade = false;
        players[i].position = 0.0;
        if (wasActive)
            report(i, 0);
    }
    void pausePlayback(int i) override {
        calls << QStringLiteral("pause %1").arg(i);
        players[i].playing = false;
        // A player paused at 0 would look stopped, so it is moved to 0.1; one paused at 12.5 stays
        // there.
        players[i].position = std::max(players[i].position, 0.1);
        report(i, 1);
    }
    void resumePlayback(int i) override {
        calls << QStringLiteral("resume %1").arg(i);
        players[i].playing = true;
        report(i, 2);
    }
    void fadeEnvelope(float to, double duration, int i, bool stopAtEnd) override {
        fades << Fade{i, players[i].envelope, to, duration, stopAtEnd};
        // As the engine's player: a clip on its way out goes as its stop fade says.
        if (players[i].fadingOut)
            return;
        // A paused player has no sound to fade, so it stops at once, as with a duration of zero.
        if (stopAtEnd && (duration <= 0.0 || isPaused(i))) {
            stopPlayback(i);
            return;
        }
        players[i].fadingOut = stopAtEnd;
        players[i].fadeLeft = stopAtEnd ? duration : 0.0;
        // Like the duck above, this must compare with the old envelope before the next line
        // replaces it.
        players[i].fallingFade = !stopAtEnd && to < players[i].envelope;
        players[i].envelope = std::clamp(double(to), 0.0, 1.0);
    }
    bool endStopFadeWithin(int i, double seconds) override {
        if (!players[i].fadingOut)
            return false;
        calls << QStringLiteral("end %1 within %2").arg(i).arg(seconds);
        if (seconds <= 0.0)
            stopPlayback(i);
        else
            players[i].fadeLeft = std::min(players[i].fadeLeft, seconds);
        return true;
    }
    bool averagePower(int, bool, float* left, float* right) const override {
        *left = -12.0f;
        *right = -14.0f;
        return true;
    }
    float microphoneVolume() const override { return float(microphone); }
    void setMicrophoneVolume(float volume) override { microphone = volume; }
    bool playbackIsStoppedForAllPlayers() const override { return busyPlayers() == 0; }
    bool anyPlayerPlaying() const override { return busyPlayers() > 0; }
    bool isStreamingAudioPackets() const override { return false; }
    bool isRunning() const override { return running; }
    void setCurrentClip(const std::shared_ptr<SoundClip>& clip) override { currentClip = clip; }

    // Ends the fades that stop their players, as the fade threads would.
    void finishFades() {
        for (int i = 0; i < 8; ++i)
            if (players[i].fadingOut)
                stopPlayback(i);
    }
    // Counts players that are fading out but not paused ones, so an output with paused players
    // alone reports that all are stopped.
    int busyPlayers() const {
        int n = 0;
        for (const Player& p : players)
            n += p.playing;
        return n;
    }

private:
    // Calls the listener directly, so callers change the player's state first. A player with no
    // playback instance reports nothing; the instance has to be set before the start.
    void report(int i, int status) {
        if (listener && players[i].playback)
            listener->soundPlayerPlaybackStatusDidChange(players[i].playback, status);
    }
    QString mID;
};
