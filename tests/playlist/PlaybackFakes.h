// Recording fakes of an output with eight players, the host and the window for the playback tests. The
// players' notifications wait in a queue that the test drains, as the main queue does in the program.
#pragma once

#include "playlist/PlaylistPlayback.h"
#include "playlist/PlaylistPlaybackHost.h"
#include "playlist/PlaylistPlaybackOutput.h"
#include "playlist/PlaylistPlaybackView.h"

#include "clips/SoundClip.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <cmath>

#include <functional>
#include <vector>

// Calls that change a player take effect on its fields at once, but the matching notification
// waits in a queue until drain() runs, so a test can look at the state before the playback hears
// of it. The calls that steer a player also add a text line to calls, in order. No time passes by
// itself: positions stay put, and a fade keeps its status until completeFade() or a stop ends it.
class FakePlaybackOutput : public PlaylistPlaybackOutput {
public:
    // The output's methods keep at most one of playing and paused set; both false means stopped. A
    // test may also write these fields directly to set up a situation.
    struct Player {
        bool playing = false;
        bool paused = false;
        bool busy = false; // used by someone else
        double position = 0;
        // 0 is no fade, 1 a fade up and 2 a fade down.
        int fadeStatus = 0;
        // Counts only while fadeStatus is not 0: a stop clears the status but leaves this flag as
        // it was.
        bool fadeStopsAtEnd = false;
        float fadeTarget = 0; // where the last fade of either stage goes
        // Nothing here counts this down; fadeEnvelope sets it and endStopFadeWithin can shorten
        // it.
        double fadeLeft = 0;  // seconds the stop fade has left
        float level = 1;      // the operator's level
        float envelope = 1;
        PlaybackInstancePtr instance;
    };

    explicit FakePlaybackOutput(QString id) : mID(std::move(id)) {}

    // Where the notifications go: the playback of the window that attached the instance.
    std::function<void(const PlaybackInstancePtr&, int)> onStatus;
    // Both callbacks are looked up when an event runs, not when it is queued, so they may be set
    // any time before drain(); while unset, events are dropped.
    std::function<void(const PlaybackInstancePtr&, int)> onFadeStatus;

    QString uniqueID() const override { return mID; }
    std::shared_ptr<AUSoundPlayer> soundPlayerAtIndex(int) const override { return nullptr; }
    // Picks the lowest free index. A paused player still counts as taken: with 0 playing, 1 paused
    // and 2 busy the answer is 3, and with all eight taken it is -1.
    int firstAvailableSoundPlayer() override {
        for (int i = 0; i < 8; ++i)
            if (!players[i].playing && !players[i].paused && !players[i].busy)
                return i;
        return -1;
    }
    // A null instance detaches. Play state and events already queued are left alone.
    void setPlaybackInstance(const PlaybackInstancePtr& instance, int index) override {
        players[index].instance = instance;
        log(instance ? QStringLiteral("attach %1").arg(index) : QStringLiteral("detach %1").arg(index));
    }
    PlaybackInstancePtr playbackInstanceOnPlayer(int index) const override { return players[index].instance; }
    // The attempt is logged even when the path is listed in brokenFiles and the open fails with
    // -1.
    int openAudioFileAtURL(const QString& path, int index) override {
        log(QStringLiteral("open %1 %2").arg(index).arg(path));
        return brokenFiles.contains(path) ? -1 : 0;
    }
    // An envelope of exactly 0 is marked in the log: index 2, level 0.5 and envelope 0 give
    // "volume 2 0.500 from silence".
    void setStartLevels(float level, float envelope, int index) override {
        players[index].level = level;
        players[index].envelope = envelope;
        log(QStringLiteral("volume %1 %2%3")
                .arg(index)
                .arg(level, 0, 'f', 3)
                .arg(envelope == 0 ? " from silence" : ""));
    }
    void setOperatorLevel(float level, int index) override {
        players[index].level = level;
        log(QStringLiteral("volume %1 %2").arg(index).arg(level, 0, 'f', 3));
    }
    void fadeOperatorLevel(float to, double seconds, int index) override {
        auto& p = players[index];
        log(QStringLiteral("duck %1 %2->%3 over %4")
                .arg(index)
                .arg(p.level, 0, 'f', 3)
                .arg(to, 0, 'f', 3)
                .arg(seconds));
        // A running stop fade keeps its status and target, so a duck during it changes the
        // operator level but cannot cancel the coming stop.
        if (p.fadeStatus == 0 || !p.fadeStopsAtEnd) {
            // Needs the old level, so p.level is overwritten only afterwards. From 1 to 0.25 gives
            // 2; an equal target counts as a fade up, 1.
            p.fadeStatus = to < p.level ? 2 : 1;
            p.fadeStopsAtEnd = false;
            p.fadeTarget = to;
            queueFadeStatus(index, p.fadeStatus);
        }
        // The level jumps to its target at once, while the fade status stays set until the test
        // completes the fade.
        p.level = to;
    }
    // Leaves the levels and fade fields as earlier calls set them.
    void startPlayback(int index, double position) override {
        log(QStringLiteral("start %1 at %2").arg(index).arg(position));
        auto& p = players[index];
        p.playing = true;
        p.paused = false;
        p.position = position;
        // Statuses sent to onStatus are 0 for stopped, 1 for paused and 2 for playing.
        queueStatus(index, 2);
    }
    void stopPlayback(int index) override {
        log(QStringLiteral("stop %1").arg(index));
        auto& p = players[index];
        // Must be read before the flags are cleared. Stopping an idle player is logged but sends
        // no notification.
        const bool wasActive = p.playing || p.paused;
        p.playing = p.paused = false;
        p.position = 0;
        // Cleared without a fade notification; a stop in the middle of a fade reports only status
        // 0 through onStatus. The instance stays attached.
        p.fadeStatus = 0;
        if (wasActive)
            queueStatus(index, 0);
    }
    void pausePlayback(int index) override {
        log(QStringLiteral("pause %1").arg(index));
        players[index].playing = false;
        players[index].paused = true;
        queueStatus(index, 1);
    }
    void resumePlayback(int index) override {
        log(QStringLiteral("resume %1").arg(index));
        players[index].playing = true;
        players[index].paused = false;
        queueStatus(index, 2);
    }
    void fadeEnvelope(float to, double seconds, int index, bool stopAtEnd) override {
        // Logged before the early returns below, so a test also sees fades that the player then
        // ignores.
        const float from = players[index].envelope;
        log(QStringLiteral("fade %1 %2->%3 over %4%5")
                .arg(index)
                .arg(from, 0, 'f', 3)
                .arg(to, 0, 'f', 3)
                .arg(seconds)
                .arg(stopAtEnd ? " stop" : ""));
        // As the engine's player: a clip on its way out goes as its stop fade says, and a paused one that is
        // to fade out goes at once.
        if (isFadingToStop(index))
            return;
        // The stop replaces the fade: the envelope keeps its value and no fade status is queued.
        if (players[index].paused && stopAtEnd) {
            stopPlayback(index);
            return;
        }
        // Compares with the envelope from before this call: 1 to 0 gives 2, 0 to 1 gives 1, and an
        // unchanged value also gives 1.
        players[index].fadeStatus = to < from ? 2 : 1;
        players[index].fadeStopsAtEnd = stopAtEnd;
        players[index].fadeTarget = to;
        players[index].fadeLeft = seconds;
        players[index].envelope = to;
        queueFadeStatus(index, players[index].fadeStatus);
    }
    // Returns false, with nothing logged, when no stop fade is running. Otherwise it can only
    // bring the end nearer: with 3 seconds left, a limit of 1 leaves 1 and a limit of 5 leaves 3,
    // while 0 or less stops the player now.
    bool endStopFadeWithin(int index, double seconds) override {
        if (!isFadingToStop(index))
            return false;
        log(QStringLiteral("end %1 within %2").arg(index).arg(seconds));
        if (seconds <= 0)
            stopPlayback(index);
        else
            players[index].fadeLeft = std::min(players[index].fadeLeft, seconds);
        return true;
    }
    double currentPositionInSeconds(int index) const override { return players[index].position; }
    void setCurrentPositionInSeconds(int index, double seconds) override {
        log(QStringLiteral("seek %1 %2").arg(index).arg(seconds));
        players[index].position = seconds;
    }
    bool isPlaying(int index) const override { return players[index].playing; }
    bool isPaused(int index) const override { return players[index].paused; }
    int fadeStatus(int index) const override { return players[index].fadeStatus; }
    // The player must be active as well, because a fade can be set on an idle player and
    // fadeStopsAtEnd outlives the fade it was set for.
    bool isFadingToStop(int index) const override {
        const auto& p = players[index];
        return (p.playing || p.paused) && p.fadeStatus != 0 && p.fadeStopsAtEnd;
    }
    bool isAutoGainControllerEnabled() const override { return autoGain; }
    float microphoneVolume() const override { return microphone; }
    void setMicrophoneVolume(float volume) override { microphone = volume; }
    void setCurrentClip(const std::shared_ptr<SoundClip>& clip) override { currentClip = clip; }
    // Paused players count as stopped here, unlike in firstAvailableSoundPlayer.
    bool playbackIsStoppedForAllPlayers() const override { return !anyPlayerPlaying(); }
    bool anyPlayerPlaying() const override {
        for (const auto& p : players)
            if (p.playing)
                return true;
        return false;
    }
    // The same fixed levels for any index, playing or not.
    bool averagePower(int, bool, float* left, float* right) const override {
        *left = -12.0f;
        *right = -11.0f;
        return true;
    }
    bool isStreamingAudioPackets() const override { return false; }

    // The end of a fade: fade status 0, and the stop when the fade asked for one.
    void completeFade(int index) {
        auto& p = players[index];
        p.fadeStatus = 0;
        // Queued ahead of the stop, so the playback hears of the fade's end first and of status 0
        // second.
        queueFadeStatus(index, 0);
        if (p.fadeStopsAtEnd)
            stopPlayback(index);
    }
    // The file ran out: the player stops by itself.
    void reachEndOfMedia(int index) {
        // Unlike stopPlayback, this logs nothing, since the program asked for nothing, and it
        // queues status 0 even for an idle player.
        auto& p = players[index];
        p.playing = p.paused = false;
        p.position = 0;
        queueStatus(index, 0);
    }
    void drain() {
        while (!mQueue.empty()) {
            // The event is copied and removed before it runs, because its callback may call the
            // output again and grow the queue. Events added that way run in the same drain().
            auto event = mQueue.front();
            mQueue.erase(mQueue.begin());
            event();
        }
    }
    // Empties the log too, so each check sees just the calls made since the previous one.
    QStringList takeCalls() {
        QStringList c = calls;
        calls.clear();
        return c;
    }

    // Indexes are not range-checked by the methods; they must be 0 to 7.
    Player players[8];
    QStringList calls;
    QSet<QString> brokenFiles;
    float microphone = 0;
    bool autoGain = false;
    std::shared_ptr<SoundClip> currentClip;

private:
    void log(const QString& line) { calls << line; }
    // Takes the instance attached at this moment, so a notification still reaches the right one
    // when the player is detached or given another instance before drain().
    void queueStatus(int index, int status) {
        auto instance = players[index].instance;
        mQueue.push_back([this, instance, status] {
            if (onStatus)
                onStatus(instance, status);
        });
    }
    void queueFadeStatus(int index, int status) {
        auto instance = players[index].instance;
        mQueue.push_back([this, instance, status] {
            if (onFadeStatus)
                onFadeStatus(instance, status);
        });
    }

    QString mID;
    std::vector<std::function<void()>> mQueue;
};

// Answers from fields that the test fills in and records what the playback reports; the disk and
// the real clock are not touched.
class FakePlaybackHost : public PlaylistPlaybackHost {
public:
    // An id without an entry gives nullptr, as for an output that is not configured.
    PlaylistPlaybackOutput* configuredOutputWithUniqueID(const QString& id) override {
        return outputs.value(id, nullptr);
    }
    double now() const override { return clock; }
    // Files exist unless listed in missing; an empty path never does.
    bool fileExists(const QString& path) const override { return !path.isEmpty() && !missing.contains(path); }
    double probeMediaDuration(const QString& path) override { return probed.value(path, 0.0); }
    QVariant preference(const QString& key) const override { return prefs.value(key); }
    void writeToAsRunLog(const QString& line, bool isProblem) override {
        asRun << (isProblem ? QStringLiteral("PROBLEM ") : QString()) + line;
    }
    void consoleMessage(const QString& line) override { console << line; }
    void writeRestartFile(const QVariantMap& contents) override { restartWrites << contents; }
    void eraseRestartFile() override { ++restartErases; }
    // Keeps just the latest playlist for each output.
    void playlistStartedOnOutput(const QString& playlist, const QString& output) override {
        playing[output] = playlist;
    }

    // Not owned: the test must keep the outputs alive while the playback uses them.
    QMap<QString, PlaylistPlaybackOutput*> outputs;
    double clock = 1000;
    QSet<QString> missing;
    QMap<QString, double> probed;
    QVariantMap prefs;
    QStringList asRun;
    QStringList console;
    QList<QVariantMap> restartWrites;
    int restartErases = 0;
    QMap<QString, QString> playing;
};

// Holds the last state the playback set and counts or lists some of its requests. Overrides with
// empty bodies leave no trace for a test to check.
class FakePlaybackView : public PlaylistPlaybackView {
public:
    // The fader is stored in decibels alone and converted here: 0 dB gives 1, and -20 dB gives
    // 0.1.
    double faderRatio() const override { return std::pow(10.0, fader / 20.0); }
    double faderDB() const override { return fader; }
    void setFaderDB(double db) override { fader = db; }
    QList<int> selectedRows() const override { return selection; }
    // The logarithm of 0 is minus infinity, so a ratio of 0 or less is replaced by 1e-5, which
    // stores -100 dB.
    void setFaderRatio(double ratio) override { fader = 20.0 * std::log10(ratio > 0 ? ratio : 1e-5); }
    // Replaces the whole selection and, like selectRow, does not touch scrolledTo.
    void selectRowAndCenter(int row) override { selection = {row}; }
    void selectRow(int row) override { selection = {row}; }
    void scrollRowToVisible(int row) override { scrolledTo = row; }
    void setPositionTimerRunning(bool running) override { timer = running; }
    void setCloseCheckTimerRunning(bool running) override { closeTimer = running; }
    bool hasOpenSheet() const override { return sheet; }
    void closeWindow() override { ++closes; }
    void showCounters(const Counters& c) override { counters = c; }
    void resetCounters() override { ++counterResets; }
    void setMeters(float, float) override {}
    void updateIntroCountdown(double remaining, double duration) override {
        introRemaining = remaining;
        introDuration = duration;
    }
    void setItemTotalTime(double) override {}
    void reloadCellsBackGround() override {}
    void updateOfflineClips() override {}
    void scrollToPlayingItem() override {}
    void setDuckButtonState(int state) override { duck = state; }
    void setMicrophoneButtonState(int state) override { microphone = state; }
    void setStreamingIndicator(bool) override {}
    void optionsDidChange() override { ++optionChanges; }
    void updateStreamDeckButtons() override { ++streamDeckUpdates; }
    void sendFeedback(const QString& item, double value) override {
        feedback << QStringLiteral("%1=%2").arg(item).arg(value);
    }

    double fader = 0;
    QList<int> selection;
    int scrolledTo = -1;
    int optionChanges = 0;
    int streamDeckUpdates = 0;
    bool timer = false;
    bool closeTimer = false;
    bool sheet = false;
    int closes = 0;
    Counters counters;
    int counterResets = 0;
    // -1 shows that no countdown has been reported yet.
    double introRemaining = -1;
    double introDuration = -1;
    int duck = 0;
    int microphone = 0;
    QStringList feedback;
};
