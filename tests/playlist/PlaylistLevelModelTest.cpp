// The level heard on air against a model of it, over generated sequences of the operator's moves. The
// model: each clip on air is heard at its fade envelope (fade-in, fade-out, stop fade) times the operator's
// level (the fader times the clip's start gain, set at once or moved by a duck's fade), each stage moving in
// a straight line over its own length and holding while the clip is paused, or while the output's device
// takes nothing (it failed, was unplugged, or is on its trial of silence); the clips on air add up. A
// playlist window's playback plays a constant signal on a real output over a hand-pumped device, its fades
// run on the test's clock (one step a block of 1/60 s, so that a 600 s fade-in costs no more than its
// blocks), and every block's level is read from its last sample.
#include "PlaybackFakes.h"
#include "TestHome.h"
#include "common/AudioFixtures.h"
#include "common/FadeClock.h"
#include "common/PlainOutput.h"

#include "audio/AUSoundPlayer.h"
#include "audio/DeviceRestarter.h"
#include "audio/FadeThread.h"
#include "core/UserDefaults.h"
#include "platform/audio/AudioFaultInjector.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "playlist/AUOutputPlaybackAdapter.h"
#include "playlist/PlayerNotificationRouter.h"
#include "playlist/PlaylistRemoteActions.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <thread>

using namespace platform;

namespace {

constexpr const char* kOut = "Virtual:LevelModel";
constexpr uint32_t kBlock = 800;     // one fade step at 48 kHz
constexpr float kSignal = 0.5f;      // the clips' constant sample
constexpr double kSilenceDB = -99.0; // the fader's bottom, where it stands for silence

VirtualAudioBackend& backend() {
    return AudioSystem::shared().virtualBackend();
}

// The window's fader as the operator has it: from -99 dB, which is silence, to +6 dB.
class FaderView : public FakePlaybackView {
public:
    double faderRatio() const override { return fader <= kSilenceDB ? 0.0 : std::pow(10.0, fader / 20.0); }
    void setFaderDB(double db) override { fader = std::clamp(db, kSilenceDB, 6.0); }
    void setFaderRatio(double ratio) override {
        setFaderDB(ratio > 0 ? 20.0 * std::log10(ratio) : kSilenceDB);
    }
};

// One stage of a clip's level, moving in a straight line over its fade's steps (counted as the fade counts
// them, in floats): a fade is done at its last step, or at its first when it has nowhere to go, and lands
// on its end one step later.
struct Ramp {
    double value = 1.0;
    bool moving = false;
    bool done = false;
    bool stopsAtEnd = false;
    double from = 0, to = 0;
    float steps = 0;
    int taken = 0;
    double lastSlack = 0; // one step's worth, kept a step past the landing

    // A fade takes its first step as it starts, unless its clip is paused.
    void fade(double target, double seconds, bool stop, bool playing) {
        from = value;
        to = target;
        steps = std::max(0.0f, float(seconds) * 60.0f);
        taken = 0;
        moving = true;
        done = false;
        stopsAtEnd = stop;
        if (playing)
            step();
    }
    // The rest of the way to a new end over the steps the fade has left; at once without a fade.
    void aim(double target) {
        if (!moving) {
            value = target;
            return;
        }
        if (done) {
            to = target; // it lands there
            return;
        }
        from = value;
        to = target;
        steps = std::max(1.0f, steps - float(taken));
        taken = 0;
    }
    // Done within that many seconds when it had longer to go.
    void hurry(double seconds) {
        if (!moving || done || !(float(seconds) * 60.0f < steps - float(taken)))
            return;
        from = value;
        steps = std::max(1.0f, float(seconds) * 60.0f);
        taken = 0;
    }
    int stepsToLanding() const {
        if (!moving)
            return 1 << 30;
        return done ? 1 : int(std::ceil(steps)) - taken + 1;
    }
    double stepSize() const { return steps > 0 ? std::abs(to - from) / steps : std::abs(to - from); }
    // One step of a playing clip; true when the fade lands.
    bool step() {
        lastSlack = moving ? stepSize() : 0.0;
        if (!moving)
            return false;
        if (done) {
            value = to;
            moving = false;
            return true;
        }
        ++taken;
        done = from == to || float(taken) >= steps;
        if (!done)
            value = from + (to - from) * taken / steps;
        return false;
    }
    double slack() const { return std::max(lastSlack, moving ? stepSize() : 0.0); }
};

struct ModelClip {
    int row;
    double gain;
    Ramp envelope, level;
    bool paused = false;
    bool stopped = false;
    int stopsIn = -1; // an outage not yet noticed: the steps its stop fade still takes, unheard
    bool fadingToStop() const { return envelope.moving && envelope.stopsAtEnd; }
};

struct Settings {
    bool autoGain;
    double fadeIn[3];
    double volume[3];
    QString fadeOutMode;
    double fadeOutTenths, stopFadeTenths, duckInTenths, duckOutTenths, duckingLevel, faderDB;
};

// What the operator does, and what the model says of it.
class Model {
public:
    Model(const Settings& settings, const QList<std::shared_ptr<SoundClip>>& rows, const FaderView& view)
        : mSettings(settings), mRows(rows), mView(view) {}

    const ModelClip* current() const { return mCurrent.get(); }
    // While the device takes nothing: nothing is heard, no fade moves, not even by its first step, and a stop
    // asked meanwhile is at once, as in a pause.
    void setHeld(bool held) {
        mHeld = held;
        for (const auto& c : mClips)
            c->stopsIn = -1;
    }
    // The device takes nothing from now on, but the outage is noticed only some steps later: meanwhile the
    // fades go on, unheard, and a stop fade that lands then ends its clip, which stays ended. Any other fade
    // goes on, once the outage is noticed, from where it was held.
    void cut() {
        setHeld(true);
        for (const auto& c : mClips)
            if (c->fadingToStop() && !c->paused)
                c->stopsIn = c->envelope.stepsToLanding();
    }
    bool held() const { return mHeld; }
    int alive() const { return int(mClips.size()); }
    bool paused() const { return mPaused; }
    // A clip's stop is due this step or the next: the program may have it either side of a move.
    bool stopIsDue() const {
        for (const auto& c : mClips)
            if (c->fadingToStop() && c->envelope.stepsToLanding() <= 2)
                return true;
        return false;
    }
    // The steps each playing clip's stop fade has left to its landing, and the fewest any fade has.
    std::vector<int> stopLandings() const {
        std::vector<int> steps;
        for (const auto& c : mClips)
            if (c->fadingToStop() && !c->paused)
                steps.push_back(c->envelope.stepsToLanding());
        return steps;
    }
    int nextLanding() const {
        int steps = 1 << 30;
        for (const auto& c : mClips)
            if (!c->paused)
                steps = std::min({steps, c->envelope.stepsToLanding(), c->level.stepsToLanding()});
        return steps;
    }
    // The fades of playing clips that land within that many steps: fade-ins, stop fades, ducks' fades.
    std::array<int, 3> landingWithin(int steps) const {
        std::array<int, 3> kinds{};
        for (const auto& c : mClips) {
            if (c->paused)
                continue;
            if (c->envelope.stepsToLanding() <= steps)
                ++kinds[c->envelope.stopsAtEnd ? 1 : 0];
            if (c->level.stepsToLanding() <= steps)
                ++kinds[2];
        }
        return kinds;
    }

    void fader() {
        for (const auto& c : mClips)
            c->level.aim(levelOf(*c));
    }
    void duck(bool on) {
        stopAllBut(mCurrent);
        if (!mCurrent || mCurrent->stopped)
            return;
        const bool silent = on && mSettings.duckingLevel <= 1e-4;
        mCurrent->level.fade(silent ? 0.0 : levelOf(*mCurrent),
                             (on ? mSettings.duckInTenths : mSettings.duckOutTenths) / 10.0, false,
                             !mCurrent->paused && !mHeld);
    }
    void pause() {
        stopAllBut(mCurrent);
        if (mCurrent->paused) {
            mCurrent->paused = false;
            mPaused = false;
        } else if (mCurrent->fadingToStop()) {
            stop(*mCurrent);
            mPaused = false;
        } else {
            mCurrent->paused = true;
            mPaused = true;
        }
    }
    void play() {
        mMustStop = false;
        if (mPaused) {
            for (const auto& c : mClips)
                c->paused = false;
            mPaused = false;
            return;
        }
        start(mCurrent ? mCurrent->row : 0);
    }
    void next() {
        mMustStop = false;
        if (!mCurrent)
            return;
        if (mCurrent->row + 1 >= mRows.size()) {
            settleByRule(*mCurrent);
            return;
        }
        if (mPaused)
            stop(*mCurrent);
        start(mCurrent->row + 1);
    }
    void stopButton() {
        const double d = mSettings.stopFadeTenths / 10.0;
        for (const auto& c : mClips) {
            if (c->fadingToStop()) {
                if (d <= 0 || mHeld)
                    stop(*c);
                else
                    c->envelope.hurry(d);
            } else if (d == 0 || c->paused || mHeld) {
                stop(*c);
            } else {
                c->envelope.fade(0.0, d, true, true);
            }
        }
        mPaused = false;
        mMustStop = true;
        forgetStopped();
    }

    // One step of every fade of a playing clip.
    void step() {
        if (mHeld) {
            for (const auto& c : mClips)
                if (c->stopsIn > 0 && --c->stopsIn == 0)
                    c->stopped = true;
            return;
        }
        for (const auto& c : mClips) {
            if (c->paused)
                continue;
            if (c->envelope.step() && c->envelope.stopsAtEnd)
                c->stopped = true;
            c->level.step();
        }
    }
    // The clips on air after the window had its events: the stopped ones leave, and with none left the
    // window has no clip on air either.
    void forgetStopped() {
        // The window takes a clip on air that has stopped for one that reached its out point.
        if (mCurrent && mCurrent->stopped && !mMustStop) {
            const bool paused = mPaused;
            if (mCurrent->row + 1 < mRows.size()) {
                start(mCurrent->row + 1);
                if (paused)
                    pause();
            } else {
                mMustStop = true;
                mPaused = false;
            }
        }
        mClips.erase(std::remove_if(mClips.begin(), mClips.end(), [](const auto& c) { return c->stopped; }),
                     mClips.end());
        if (mClips.empty())
            mCurrent.reset();
    }
    // What is heard, and how far the fades' own rounding may take it from there.
    double heard(double* slack) const {
        double level = 0;
        *slack = 1e-5;
        if (mHeld)
            return 0.0;
        for (const auto& c : mClips) {
            if (c->paused || c->stopped)
                continue;
            const double e = c->envelope.value, o = c->level.value;
            const double de = c->envelope.slack(), dl = c->level.slack();
            level += e * o;
            *slack += de * o + e * dl + de * dl;
        }
        return level;
    }

private:
    double levelOf(const ModelClip& c) const { return std::min(2.0, mView.faderRatio() * c.gain); }
    void stop(ModelClip& c) { c.stopped = true; }
    void stopAllBut(const std::shared_ptr<ModelClip>& keep) {
        for (const auto& c : mClips)
            if (c != keep)
                stop(*c);
    }
    void settleByRule(ModelClip& c) {
        if (c.fadingToStop())
            return;
        const double d =
            mSettings.fadeOutMode == QLatin1String("Never") ? -1.0 : mSettings.fadeOutTenths / 10.0;
        if (d > 0 && !c.paused && !mHeld)
            c.envelope.fade(0.0, d, true, true);
        else if (d != -1.0)
            stop(c);
    }
    void start(int row) {
        for (auto it = mClips.rbegin(); it != mClips.rend(); ++it) {
            if (mPaused)
                stop(**it);
            else if (!(*it)->paused && !(*it)->stopped)
                settleByRule(**it);
        }
        const SoundClip& clip = *mRows.at(row);
        auto c = std::make_shared<ModelClip>();
        c->row = row;
        c->gain = clip.volume() * (mSettings.autoGain ? clip.autoGainCorrection() : 1.0);
        c->level.value = levelOf(*c);
        const double fadeIn = mSettings.fadeIn[row];
        c->envelope.value = fadeIn > 0 ? 0.0 : 1.0;
        if (fadeIn > 0)
            c->envelope.fade(1.0, fadeIn, false, !mHeld);
        mClips.push_back(c);
        mCurrent = c;
        mPaused = false;
    }

    const Settings& mSettings;
    const QList<std::shared_ptr<SoundClip>>& mRows;
    const FaderView& mView;
    std::vector<std::shared_ptr<ModelClip>> mClips; // oldest first
    std::shared_ptr<ModelClip> mCurrent;
    bool mPaused = false;
    bool mMustStop = false;
    bool mHeld = false;
};

class PlaylistLevelModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::installShared();
        AUSoundPlayer::setAsRunWriterForTesting([](const QString&, bool) {});
        AudioSystem::shared().setAlsaEnabled(false);
        backend().addDevice({kOut, "Null Output", 0, 2, 48000, kBlock, false});
        mDevices = std::make_unique<AudioDevicesController>();
        // A device that fails again on its trial is tried again after 20 ms, not 3 s.
        DeviceRestarter::setIntervalForTesting(std::chrono::milliseconds(20));
        mOutput = makePlainOutput("OUT", *mDevices, kOut);
        DeviceRestarter::setIntervalForTesting(
            std::chrono::seconds(DeviceRestarter::kRestartIntervalSeconds));
        ASSERT_NE(mOutput, nullptr);
        mAdapter = std::make_unique<AUOutputPlaybackAdapter>(mOutput);
        mHost.outputs.insert("OUT", mAdapter.get());
        mFile = mDir.filePath("constant.wav");
        ASSERT_TRUE(
            audiofixtures::writeWav(mFile, 48000, 2, 48000 * 60, [](int, int64_t) { return kSignal; }));
    }
    void TearDown() override {
        mAdapter.reset();
        mOutput.reset();
        AUSoundPlayer::setAsRunWriterForTesting({});
        mDevices.reset();
        backend().removeDevice(kOut);
    }

    // The window's events and its tick, with every fade asleep.
    void settle(PlaylistPlayback& playback) {
        mClock->settle();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // Twice: a clip on air that has stopped is handed over at one tick and let go at the next.
        playback.positionTimerAction();
        playback.positionTimerAction();
    }
    // Sequences of the operator's moves, generated from their seeds, with the device's events among them
    // when asked; each block's level against the model's.
    void runSequences(int sequences, bool deviceEvents);

    // One block through the device, once the playing files are decoded far enough; its last sample.
    double renderBlock() {
        for (const auto& p : mOutput->soundPlayers())
            for (int i = 0; i < 2000 && p->isPlaying() && !p->audioUnit()->hasDecodedAhead(kBlock); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        backend().clearCapture(kOut);
        backend().pump(kOut, kBlock);
        const auto captured = backend().capture(kOut);
        return captured.at(0).back() / kSignal;
    }

    TestHome mHome;
    QTemporaryDir mDir;
    QString mFile;
    std::unique_ptr<AudioDevicesController> mDevices;
    std::shared_ptr<AUOutputController> mOutput;
    std::unique_ptr<AUOutputPlaybackAdapter> mAdapter;
    FakePlaybackHost mHost;
    std::unique_ptr<FadeClock> mClock;
};

} // namespace

TEST_F(PlaylistLevelModelTest, TheLevelHeardFollowsTheModelOverGeneratedMoves) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Under a sanitizer, which looks for memory and thread faults: the first sequences walk every path.
    runSequences(10, false);
#else
    runSequences(40, false);
#endif
}

// The same with the device's events among the operator's moves, at any moment of a fade-in, a fade-out, a
// stop fade or a duck's fade: an I/O error, after which the output comes back through its second of
// silence on trial; a stall, which lets go at once and costs the block it held; an unplugging of up to five
// seconds. Most are noticed only some steps after the device last took audio, as a stall is, often in the
// half second after a fade has ended, and the operator's moves go on meanwhile. Nothing is heard while the
// device takes nothing, and every fade holds from the moment it last took audio, as its clip does.
TEST_F(PlaylistLevelModelTest, TheLevelHeardFollowsTheModelThroughDeviceOutages) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    runSequences(12, true);
#else
    // LEVEL_MODEL_SEQUENCES=1000 runs that many.
    const QByteArray sequences = qgetenv("LEVEL_MODEL_SEQUENCES");
    runSequences(sequences.isEmpty() ? 48 : sequences.toInt(), true);
#endif
}

void PlaylistLevelModelTest::runSequences(int sequences, bool deviceEvents) {
    enum Move { Fader, MIDIFader, Duck, Unduck, Pause, Play, Next, Stop, MoveCount };
    static const char* const names[] = {"fader", "MIDI fader", "duck", "un-duck",
                                        "pause", "play",       "next", "stop"};
    enum DeviceEvent { IOError, Stall, Unplug, DeviceEventCount };
    static const char* const deviceNames[] = {"I/O error", "stall", "unplugged"};
    double largest = 0, largestDB = 0;
    int blocks = 0, moves = 0, events = 0, lateEvents = 0, movesMeanwhile = 0;
    std::array<int, 3> landedMeanwhile{};
    mClock = std::make_unique<FadeClock>();
    for (int seed = 1; seed <= sequences; ++seed) {
        std::mt19937 random(seed);
        const auto uniform = [&](double a, double b) {
            return std::uniform_real_distribution<double>(a, b)(random);
        };
        const auto chance = [&](double p) { return uniform(0, 1) < p; };
        const auto pick = [&](std::initializer_list<double> values) {
            return *(values.begin() + std::uniform_int_distribution<int>(0, int(values.size()) - 1)(random));
        };
        Settings s;
        s.autoGain = chance(0.5);
        for (int row = 0; row < 3; ++row) {
            s.fadeIn[row] = pick({0.0, 0.0, 0.3, 2.0, 20.0, 600.0}) * (chance(0.3) ? uniform(0.5, 1.5) : 1.0);
            s.volume[row] = uniform(0.2, 1.0);
        }
        s.fadeOutMode = chance(0.8) ? "Always" : "Never";
        s.fadeOutTenths = pick({0.0, 5.0, 30.0, 100.0});
        s.stopFadeTenths = pick({0.0, 5.0, 30.0});
        s.duckInTenths = pick({1.0, 10.0, 25.0});
        s.duckOutTenths = pick({1.0, 10.0, 25.0});
        s.duckingLevel = pick({0.5, 0.25, 0.0});
        s.faderDB = uniform(-20.0, 3.0);
        mHost.prefs = {
            {"playlistFadeOutMode", s.fadeOutMode},         {"playlistFadeDuration", s.fadeOutTenths},
            {"playlistStopFadeDuration", s.stopFadeTenths}, {"duckInDuration", s.duckInTenths},
            {"duckOutDuration", s.duckOutTenths},           {"duckingLevel", s.duckingLevel}};
        mOutput->enableAutoGainControl(s.autoGain);

        PlaylistDocument document;
        document.setChain(true);
        document.setLoop(false);
        document.setFadeOtherDocuments(false);
        document.setConfiguredOutputUniqueID("OUT");
        for (int row = 0; row < 3; ++row) {
            auto clip = std::make_shared<SoundClip>();
            clip->setMediaFilePath(mFile);
            clip->setTitle(QStringLiteral("Row %1").arg(row));
            clip->setValidationStatus(SoundClip::Valid);
            clip->setMediaDurationInSeconds(60);
            clip->setVolume(s.volume[row]);
            clip->setUseDefaultFadeOut(true);
            clip->setFadeInDuration(s.fadeIn[row]);
            if (s.autoGain)
                clip->setAverageAudioLevel(uniform(0.05, 0.9));
            document.insertSoundClip(clip, row);
        }
        document.computeStartTimeCode();
        FaderView view;
        view.setFaderDB(s.faderDB);
        PlaylistPlayback playback(&document, &mHost, &view, NotificationCenter::defaultCenter());
        PlayerNotificationRouter router(&playback, NotificationCenter::defaultCenter());
        PlaylistRemoteActions remote(&playback, &view);
        Model model(s, document.playlistItems(), view);

        // The moves of this sequence, block by block, and what the operator did, for the report.
        const int length = int(uniform(3.0, 16.0) * 60);
        QStringList done;
        std::uniform_int_distribution<int> gap(1, 90);
        int due = 1;
        double sequenceLargest = 0;
        bool failing = false, outage = false, unplug = false;
        int listedAgainAt = -1, trial = 0;
        // An outage noticed late: the device takes the cut block and nothing after it, and its streams fail
        // as the notice block begins, as a stalled write is given up on; the operator's moves go on
        // meanwhile, but none once one has started or stopped a clip (the window then has clips that the
        // model has let go), and none as a stop fade lands.
        int cutAt = -1, noticeAt = -1;
        DeviceEvent late = IOError;
        std::vector<int> stopLandings;
        bool settledMeanwhile = false;
        bool armed = false;
        DeviceEvent armedEvent = IOError;
        int armedLead = 0, armedUntil = 0;
        const auto inWindow = [&](int block) { return noticeAt >= 0 && block > cutAt && block < noticeAt; };
        const auto stopLandsNear = [&](int steps) {
            return std::any_of(stopLandings.begin(), stopLandings.end(),
                               [&](int landing) { return std::abs(landing - steps) <= 2; });
        };
        // Back once it has taken a second of audio, its trial of silence: said on the main loop, which runs
        // before a block and after it.
        const auto backFromOutage = [&](int block) {
            if (!outage || failing || !model.held() || mOutput->outputDeviceHasFailed())
                return;
            // A second at least: an unplugged device's failure may come some blocks into its new stream.
            EXPECT_GE(trial, 59) << "sequence " << seed << ", " << block / 60.0 << " s";
            outage = false;
            model.setHeld(false);
        };
        // This block's write fails: the device takes none of it.
        const auto fail = [&](DeviceEvent event, int block) {
            AudioFaultInjector::failNext("DeviceIO:Output",
                                         event == Stall ? DeviceRestarter::kStalledStatus : -5);
            failing = true;
            outage = event != Stall;
            unplug = event == Unplug;
            if (unplug)
                listedAgainAt = block + 1 + std::uniform_int_distribution<int>(10, 300)(random);
        };
        for (int block = 0; block < length; ++block) {
            if (block == noticeAt) {
                if (late == Unplug) {
                    unplug = true;
                    listedAgainAt = block + std::uniform_int_distribution<int>(10, 300)(random);
                    backend().removeDevice(kOut);
                    mDevices->inventoryDevices();
                } else {
                    backend().failStreams(kOut, late == Stall ? DeviceRestarter::kStalledStatus : -5);
                }
                for (int i = 0; i < 2000 && !mOutput->outputDeviceHasFailed(); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    QCoreApplication::processEvents();
                }
                // A stall lets go at once; the others come back through their trial.
                outage = late != Stall;
                model.setHeld(outage);
                trial = 0;
                noticeAt = cutAt = -1;
                if (due == block)
                    ++due;
            }
            // Noticed late: the device takes this block, then nothing for that many steps.
            const auto cutHere = [&](DeviceEvent event, int steps) {
                stopLandings = model.stopLandings();
                while (stopLandsNear(steps))
                    steps += 3;
                cutAt = block;
                noticeAt = block + steps;
                late = event;
                settledMeanwhile = false;
                armed = false;
                ++lateEvents;
                const auto landed = model.landingWithin(steps);
                for (int kind = 0; kind < 3; ++kind)
                    landedMeanwhile[kind] += landed[kind];
                done << QStringLiteral("%1 at %2 s, noticed %3 steps later")
                            .arg(deviceNames[event])
                            .arg(block / 60.0, 0, 'f', 2)
                            .arg(steps);
            };
            // One waiting for a fade to land: the cut comes that many steps before the landing, the notice
            // up to half a second after it.
            if (armed && noticeAt < 0 && !mOutput->outputDeviceHasFailed()) {
                if (const int landing = model.nextLanding(); landing >= 1 && landing <= armedLead)
                    cutHere(armedEvent, landing + std::uniform_int_distribution<int>(1, 30)(random));
                else if (block > armedUntil)
                    armed = false;
            }
            const bool moveNow =
                inWindow(block) ? !settledMeanwhile && !stopLandsNear(block - cutAt) : !model.stopIsDue();
            if (block == due && moveNow && deviceEvents && noticeAt < 0 && !armed &&
                !mOutput->outputDeviceHasFailed() && chance(0.3)) {
                due = block + gap(random);
                const auto event =
                    DeviceEvent(std::uniform_int_distribution<int>(0, DeviceEventCount - 1)(random));
                if (chance(0.4)) {
                    armed = true;
                    armedEvent = event;
                    armedLead = std::uniform_int_distribution<int>(1, 45)(random);
                    armedUntil = block + 600;
                } else if (chance(0.5)) {
                    cutHere(event, std::uniform_int_distribution<int>(1, 45)(random));
                } else {
                    fail(event, block);
                    done << QStringLiteral("%1 at %2 s").arg(deviceNames[event]).arg(block / 60.0, 0, 'f', 2);
                }
                ++events;
            } else if (block == due && moveNow) {
                due = block + gap(random);
                Move move = Move(std::uniform_int_distribution<int>(0, MoveCount - 1)(random));
                // What an operator does: Pause only with a clip on air, no start once six players are taken.
                if (move == Pause && !(model.current() && !model.current()->stopped))
                    move = Play;
                if ((move == Play || move == Next) && model.alive() >= 6 && !model.paused())
                    move = Stop;
                if (inWindow(block) && (move == Stop || move == Next || (move == Play && !model.paused())))
                    settledMeanwhile = true;
                switch (move) {
                case Fader: {
                    view.setFaderDB(chance(0.1) ? kSilenceDB : uniform(-30.0, 6.0));
                    playback.volumeDidChange();
                    model.fader();
                    break;
                }
                case MIDIFader:
                    remote.volumeMIDIEvent(std::uniform_int_distribution<int>(0, 127)(random));
                    model.fader();
                    break;
                case Duck:
                case Unduck:
                    playback.duckButtonPushed(move == Duck ? 1 : 0, true);
                    model.duck(move == Duck);
                    break;
                case Pause:
                    playback.playbackControlsPushed(PlaylistPlayback::PauseRequest);
                    model.pause();
                    break;
                case Play:
                    playback.playbackControlsPushed(PlaylistPlayback::PlayRequest);
                    model.play();
                    break;
                case Next:
                    playback.playbackControlsPushed(PlaylistPlayback::NextRequest);
                    model.next();
                    break;
                case Stop:
                    playback.playbackControlsPushed(PlaylistPlayback::StopRequest);
                    model.stopButton();
                    break;
                case MoveCount:
                    break;
                }
                done << QStringLiteral("%1 at %2 s").arg(names[move]).arg(block / 60.0, 0, 'f', 2);
                ++moves;
                movesMeanwhile += inWindow(block);
            } else if (block == due) {
                ++due;
            }
            settle(playback);
            backFromOutage(block);
            model.forgetStopped();
            double slack = 0;
            double expected = model.heard(&slack);
            if (failing)
                expected = 0.0;
            // Unplugged: nothing to render on; before a late notice, the device takes nothing.
            const bool listed = !(unplug && !failing && block < listedAgainAt);
            const bool takes = listed && !inWindow(block);
            const double measured = takes ? renderBlock() : 0.0;
            trial += takes && model.held();
            const double deviation = std::abs(measured - expected);
            sequenceLargest = std::max(sequenceLargest, deviation);
            if (expected > 1e-3 && measured > 1e-3)
                largestDB = std::max(largestDB, std::abs(20 * std::log10(measured / expected)));
            if (deviation > slack) {
                ADD_FAILURE() << "sequence " << seed << ", " << block / 60.0 << " s: heard " << measured
                              << ", the model says " << expected << " (within " << slack << ")\n"
                              << "fade-ins " << s.fadeIn[0] << ", " << s.fadeIn[1] << ", " << s.fadeIn[2]
                              << " s; auto gain " << s.autoGain << "; fade-out "
                              << s.fadeOutMode.toStdString() << " " << s.fadeOutTenths << "; stop fade "
                              << s.stopFadeTenths << "; duck " << s.duckingLevel << " in " << s.duckInTenths
                              << " out " << s.duckOutTenths << "\nmoves: " << done.join(", ").toStdString();
                break;
            }
            QCoreApplication::processEvents();
            // The failure is told on the main loop before the fades' next step.
            for (int i = 0; failing && i < 2000 && !mOutput->outputDeviceHasFailed(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                QCoreApplication::processEvents();
            }
            if (failing && unplug) {
                backend().removeDevice(kOut);
                mDevices->inventoryDevices();
            }
            if (unplug && block + 1 == listedAgainAt) {
                backend().addDevice({kOut, "Null Output", 0, 2, 48000, kBlock, false});
                mDevices->inventoryDevices();
                unplug = false;
            }
            failing = false;
            if (outage && !model.held()) {
                model.setHeld(true);
                trial = 0;
            }
            // The device took this block and takes nothing more until the notice.
            if (block == cutAt)
                model.cut();
            backFromOutage(block);
            mClock->step();
            model.step();
            ++blocks;
        }
        largest = std::max(largest, sequenceLargest);
        // The device back and counted as back before the next sequence.
        if (unplug) {
            backend().addDevice({kOut, "Null Output", 0, 2, 48000, kBlock, false});
            mDevices->inventoryDevices();
        }
        for (int i = 0; i < 2000 && mOutput->outputDeviceHasFailed(); ++i) {
            renderBlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            QCoreApplication::processEvents();
        }
        EXPECT_FALSE(mOutput->outputDeviceHasFailed());
        playback.stopAllWithoutFade();
        while (FadeThread::runningCount() > 0 || !playback.playbackInstances().isEmpty()) {
            settle(playback);
            mClock->step();
        }
        if (HasFailure())
            break;
    }
    std::printf("[          ] %d sequences, %d moves, %d device events, %.1f s on air: the largest deviation "
                "from the model %.2e (%.3f dB)\n",
                sequences, moves, events, blocks / 60.0, largest, largestDB);
    if (deviceEvents)
        std::printf("[          ] %d noticed late, with %d moves meanwhile; fades that landed meanwhile: %d "
                    "fade-ins, %d stop fades, %d ducks' fades\n",
                    lateEvents, movesMeanwhile, landedMeanwhile[0], landedMeanwhile[1], landedMeanwhile[2]);
    RecordProperty("Sequences", sequences);
    RecordProperty("LargestDeviation", QString::number(largest, 'g', 3).toStdString());
    mClock.reset();
}
