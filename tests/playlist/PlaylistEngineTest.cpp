#include "AudioFixtures.h"
#include "PlaybackFakes.h"
#include "TestHome.h"

#include "audio/AUOutputController.h"
#include "audio/AUSoundPlayer.h"
#include "audio/AudioDevicesController.h"
#include "audio/FadeThread.h"
#include "clips/AudioFileAsset.h"
#include "clips/AutoInOutPoints.h"
#include "core/UserDefaults.h"
#include "platform/audio/AudioFaultInjector.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "playlist/AUOutputPlaybackAdapter.h"
#include "playlist/FadeOthersRequest.h"
#include "playlist/PlayerNotificationRouter.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistPlayback.h"
#include "playlist/PlaylistRemoteActions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

using namespace platform;
using namespace audiofixtures;

namespace {
constexpr const char* kOut = "Virtual:PlaylistNull";

VirtualAudioBackend& backend() {
    return AudioSystem::shared().virtualBackend();
}

// A playlist window's playback on a real output graph over a hand-pumped device, with generated files.
class PlaylistEngine : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::installShared();
        AUSoundPlayer::setAsRunWriterForTesting([this](const QString& line, bool) { mLines << line; });
        AudioSystem::shared().setAlsaEnabled(false);
        backend().addDevice({kOut, "Null Output", 0, 2, 48000, 256, false});
        backend().clearCapture(kOut);
        mDevices = std::make_unique<AudioDevicesController>();
        mOutput = std::make_shared<AUOutputController>();
        mOutput->setUniqueID("OUT");
        mOutput->setOutputDevice(mDevices->outputDeviceWithUniqueID(kOut));
        mOutput->setOutputLeftChannel(0, 1);
        mOutput->enableCompressorAudioUnit(false);
        mOutput->enableAutoGainControl(false);
        ASSERT_EQ(mOutput->prepare(), 0);
        ASSERT_EQ(mOutput->start(), 0);
        mAdapter = std::make_unique<AUOutputPlaybackAdapter>(mOutput);
        mDocument.setChain(true);
        mDocument.setLoop(false);
        mDocument.setFadeOtherDocuments(false);
        mDocument.setConfiguredOutputUniqueID("OUT");
        mHost.outputs.insert("OUT", mAdapter.get());
    }
    void TearDown() override {
        mRouter.reset();
        mPlayback.reset();
        mAdapter.reset();
        mOutput.reset();
        AUSoundPlayer::setAsRunWriterForTesting({});
        FadeThread::setSleeperForTesting({});
        AudioFaultInjector::clear();
        mDevices.reset();
        backend().removeDevice(kOut);
    }

    // A clip of a 1 kHz tone at 0.5 (-6 dBFS peak).
    void addClip(const QString& title, double seconds, double fadeInSeconds = 0) {
        const QString path = mDir.filePath(title + ".wav");
        ASSERT_TRUE(writeWav(path, 48000, 2, int64_t(48000 * seconds), sine(1000, 48000, 0.5f), true));
        auto clip = std::make_shared<SoundClip>();
        clip->setMediaFilePath(path);
        clip->setTitle(title);
        clip->setValidationStatus(SoundClip::Valid);
        clip->setMediaDurationInSeconds(seconds);
        clip->setVolume(1.0);
        clip->setUseDefaultFadeOut(true);
        clip->setFadeInDuration(fadeInSeconds);
        mDocument.insertSoundClip(clip, mDocument.playlistItems().size());
    }
    void makePlayback() {
        mDocument.computeStartTimeCode();
        mPlayback = std::make_unique<PlaylistPlayback>(&mDocument, &mHost, &mView,
                                                       NotificationCenter::defaultCenter());
        mRouter =
            std::make_unique<PlayerNotificationRouter>(mPlayback.get(), NotificationCenter::defaultCenter());
    }
    // One device cycle, once the playing files are decoded far enough, then the main loop's turn.
    void renderBlock() {
        for (const auto& p : mOutput->soundPlayers())
            for (int i = 0; i < 2000 && p->isPlaying() && !p->audioUnit()->hasDecodedAhead(256); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        backend().pump(kOut, 256);
        QCoreApplication::processEvents();
        mPlayback->positionTimerAction();
    }
    // One device cycle and nothing else: the window's tick and the main loop wait.
    void renderWithoutTick() {
        for (const auto& p : mOutput->soundPlayers())
            for (int i = 0; i < 2000 && p->isPlaying() && !p->audioUnit()->hasDecodedAhead(256); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        backend().pump(kOut, 256);
    }
    // The players' end-of-file watch and the fades run on the clock: render until the condition holds, a
    // little ahead of real time, or until the deadline.
    bool renderUntil(const std::function<bool()>& done, int milliseconds = 15000) {
        const QDeadlineTimer deadline(milliseconds);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            renderBlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Clips of these titles and lengths in seconds, with no fade-out and a Stop that cuts; the first one
    // started.
    const QList<std::shared_ptr<SoundClip>>&
    startFirstOf(std::initializer_list<std::pair<const char*, double>> clips) {
        for (const auto& [title, seconds] : clips)
            addClip(title, seconds);
        mHost.prefs.insert("playlistFadeOutMode", "Never");
        mHost.prefs.insert("playlistStopFadeDuration", 0.0);
        makePlayback();
        EXPECT_TRUE(mPlayback->startClip(mDocument.playlistItems().at(0), -1));
        return mDocument.playlistItems();
    }
    // The titles of the as-run lines of one kind, in order.
    std::string clipLines(const char* kind, bool sorted = false) const {
        QStringList titles;
        for (const QString& line : mLines)
            if (line.startsWith(QLatin1String(kind)))
                titles << line.section('\t', 1, 1);
        if (sorted)
            titles.sort();
        return titles.join(", ").toStdString();
    }

    TestHome mHome;
    QTemporaryDir mDir;
    QStringList mLines;
    std::unique_ptr<AudioDevicesController> mDevices;
    std::shared_ptr<AUOutputController> mOutput;
    std::unique_ptr<AUOutputPlaybackAdapter> mAdapter;
    PlaylistDocument mDocument;
    FakePlaybackHost mHost;
    FakePlaybackView mView;
    std::unique_ptr<PlaylistPlayback> mPlayback;
    std::unique_ptr<PlayerNotificationRouter> mRouter;
};
} // namespace

// Three generated files chained on a real output graph: each hands over at its end, the level reaches the
// device, and the as-run log holds the start and stop lines in play order.
TEST_F(PlaylistEngine, ThreeFilesPlayAsAChainOnTheOutput) {
    for (int n = 1; n <= 3; ++n)
        addClip(QStringLiteral("Tone %1").arg(n), 0.3);
    mHost.prefs.insert("playlistFadeOutMode", "Never");
    makePlayback();

    ASSERT_TRUE(mPlayback->startClip(mDocument.playlistItems().at(0), -1));
    EXPECT_TRUE(renderUntil([&] { return !mView.timer; })) << "the playlist ended";
    const auto out = backend().capture(kOut);
    ASSERT_GE(out[0].size(), size_t(48000 * 9 / 10));
    // Steady tone inside the first clip: RMS of a 0.5 sine at unity level.
    EXPECT_NEAR(rms(out[0].data() + 4800, 4800), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_EQ(clipLines("CLIP START"), "Tone 1, Tone 2, Tone 3");
    EXPECT_EQ(clipLines("CLIP STOP"), "Tone 1, Tone 2, Tone 3");
    EXPECT_TRUE(mPlayback->playbackInstances().isEmpty());
}

// Fade-outs that outlive the files' ends, the usual chained case: still one start and one stop line for
// each clip, none for the players whose fade ends after their file did.
TEST_F(PlaylistEngine, AChainWithFadesLogsOneStartAndOneStopPerClip) {
    for (int n = 1; n <= 3; ++n)
        addClip(QStringLiteral("Tone %1").arg(n), 0.3);
    mHost.prefs.insert("playlistFadeOutMode", "Always");
    mHost.prefs.insert("playlistFadeDuration", 5.0); // tenths: longer than what is left of each file
    makePlayback();

    ASSERT_TRUE(mPlayback->startClip(mDocument.playlistItems().at(0), -1));
    ASSERT_TRUE(renderUntil([&] { return !mView.timer; })) << "the playlist ended";
    // Let the last fade land.
    renderUntil([&] { return false; }, 700);
    EXPECT_EQ(clipLines("CLIP START"), "Tone 1, Tone 2, Tone 3");
    // Each clip's stop fade runs on its own clock and overlaps the next clip, which may end first.
    EXPECT_EQ(clipLines("CLIP STOP", true), "Tone 1, Tone 2, Tone 3");
}

// A clip with a fade-in starts from silence: its first rendered block is far below its level, on a fresh
// player and on one that last played at full level.
TEST_F(PlaylistEngine, AFadeInStartsFromSilence) {
    addClip("Bed", 0.2);
    addClip("Swell", 10, 2.0);
    mHost.prefs.insert("playlistFadeOutMode", "Never");
    mDocument.setChain(false);
    makePlayback();
    // The fade holds on its first step until the test is done, so that the block measured is its start.
    struct Hold {
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
    };
    const auto hold = std::make_shared<Hold>(); // a held fade thread may wake after the test has returned
    FadeThread::setSleeperForTesting([hold](double) {
        std::unique_lock lock(hold->mutex);
        hold->released.wait(lock, [&] { return hold->release; });
    });
    struct Release {
        std::shared_ptr<Hold> hold;
        ~Release() { // before the output goes, which waits for its fades
            FadeThread::setSleeperForTesting({});
            std::lock_guard lock(hold->mutex);
            hold->release = true;
            hold->released.notify_all();
        }
    } release{hold};
    const auto firstBlockPeak = [&](int row) {
        const size_t before = backend().capture(kOut)[0].size();
        EXPECT_TRUE(mPlayback->startClip(mDocument.playlistItems().at(row), -1));
        renderBlock();
        const auto out = backend().capture(kOut);
        return maxAbs(out[0].data() + before, out[0].size() - before);
    };
    renderBlock();
    // The bed plays to its end at full level on player 0, which the swell then takes.
    EXPECT_GT(firstBlockPeak(0), 0.4f);
    ASSERT_TRUE(renderUntil([&] { return mAdapter->firstAvailableSoundPlayer() == 0; }));
    EXPECT_LT(decibels(firstBlockPeak(1)), -40.0);
}

// The duck and the stop fade on the real output: the rendered level drops by the ducking level, comes back
// on unduck, and the stop fade ends in silence with the clip's stop line.
TEST_F(PlaylistEngine, DuckAndStopFadeShowInTheRenderedSamples) {
    addClip("Tone", 20);
    mHost.prefs.insert("duckingLevel", 0.5);
    mHost.prefs.insert("duckInDuration", 2.0); // tenths
    mHost.prefs.insert("duckOutDuration", 2.0);
    mHost.prefs.insert("playlistStopFadeDuration", 2.0);
    makePlayback();

    // Renders a tenth of a second and gives the level of its second half.
    const auto renderLevel = [&] {
        const auto captured = backend().capture(kOut);
        const size_t before = captured.empty() ? 0 : captured[0].size();
        for (int block = 0; block < 19; ++block)
            renderBlock();
        const auto out = backend().capture(kOut);
        return rms(out[0].data() + before + 2400, 2400);
    };
    // The fades step in real time on their own thread: wait until the player's fade has ended.
    const int index = 0;
    const auto waitForFade = [&] {
        QDeadlineTimer deadline(5000);
        QDeadlineTimer settle(250);
        while (!deadline.hasExpired() && (!settle.hasExpired() || mAdapter->fadeStatus(index) != 0))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(mAdapter->fadeStatus(index), 0);
    };
    const double full = 0.5 / std::sqrt(2.0);
    ASSERT_TRUE(mPlayback->startClip(mDocument.playlistItems().at(0), -1));
    ASSERT_EQ(mPlayback->currentPlaybackInstance()->soundPlayerIndex(), index);
    EXPECT_NEAR(renderLevel(), full, 0.02);

    mPlayback->duckButtonPushed(1, true);
    EXPECT_NEAR(mView.fader, -6.02, 0.01);
    waitForFade();
    EXPECT_NEAR(renderLevel(), full * 0.5, 0.01) << "-6.02 dB";
    mHost.clock += 10;
    mPlayback->duckButtonPushed(0, true);
    waitForFade();
    EXPECT_NEAR(renderLevel(), full, 0.02);

    mPlayback->stopButtonPushed();
    waitForFade();
    EXPECT_LT(renderLevel(), 0.001);
    for (int i = 0; i < 20 && mView.timer; ++i)
        renderLevel();
    EXPECT_FALSE(mView.timer) << "the stop fade ended the playback";
    EXPECT_EQ(clipLines("CLIP STOP"), "Tone");
}

// Auto gain on a long file played before its analysis has ended: once the analysis is in, a nudge of the
// fader moves the clip on air by the nudge, not by the correction the analysis found (here -3.6 dB).
TEST_F(PlaylistEngine, AFaderNudgeAfterTheAnalysisMovesOnlyTheFadersShare) {
    mOutput->enableAutoGainControl(true);
    addClip("Long", 20);
    makePlayback();
    mView.fader = -1.0;
    const auto clip = mDocument.playlistItems().at(0);
    ASSERT_TRUE(mPlayback->startClip(clip, -1));
    const auto renderLevel = [&] {
        const auto captured = backend().capture(kOut);
        const size_t before = captured.empty() ? 0 : captured[0].size();
        for (int block = 0; block < 19; ++block)
            renderBlock();
        return rms(backend().capture(kOut)[0].data() + before + 2400, 2400);
    };
    const auto player = mOutput->soundPlayerAtIndex(0);
    const double before = renderLevel();
    EXPECT_NEAR(player->volume(), 0.891, 5e-4) << "at -1 dB, the clip at its own volume until analysed";

    // The analysis the windows run on a new clip, ending while the clip plays.
    const auto asset = AudioFileAsset::assetWithURL(QUrl::fromLocalFile(clip->mediaFilePath()));
    ASSERT_TRUE(asset && asset->loadInfo() && asset->readWaveformDataFromAsset());
    AutoInOutPoints::findPointsForClip(*clip, asset->waveformData().get(), 0.1, 0.19, true);
    ASSERT_NEAR(clip->autoGainCorrection(), 0.66, 0.01);

    mView.fader = -1.5;
    mPlayback->volumeDidChange();
    EXPECT_NEAR(player->volume(), 0.841, 5e-4);
    EXPECT_NEAR(decibels(renderLevel() / before), -0.5, 0.1);
}

// Auto gain on masters of every loudness (squares of 0.3 to 0.95, analysed as the windows do): up to the
// level where the correction peaks (about 0.33) a clip keeps the formula's level, and every louder one comes
// out at that level, never quieter than a quieter file and never silent.
TEST_F(PlaylistEngine, AutoGainBringsEveryLoudMasterToOneAudibleLevel) {
    mOutput->enableAutoGainControl(true);
    makePlayback();
    const double loudest = std::exp(-1.11);
    double previous = 0;
    for (const float amplitude : {0.3f, 0.5f, 0.8f, 0.95f}) {
        SCOPED_TRACE(amplitude);
        const QString path = mDir.filePath(QStringLiteral("Square %1.wav").arg(amplitude));
        ASSERT_TRUE(writeWav(
            path, 48000, 2, 48000 * 2,
            [amplitude](int, int64_t i) { return (i / 24) % 2 ? amplitude : -amplitude; }, true));
        auto clip = std::make_shared<SoundClip>();
        clip->setMediaFilePath(path);
        clip->setValidationStatus(SoundClip::Valid);
        clip->setMediaDurationInSeconds(2);
        clip->setVolume(1.0);
        const auto asset = AudioFileAsset::assetWithURL(QUrl::fromLocalFile(path));
        ASSERT_TRUE(asset && asset->loadInfo() && asset->readWaveformDataFromAsset());
        AutoInOutPoints::findPointsForClip(*clip, asset->waveformData().get(), 0.1, 0.19, true);
        const double average = clip->averageAudioLevel();
        ASSERT_NEAR(average, amplitude, 0.02);
        mDocument.insertSoundClip(clip, mDocument.playlistItems().size());
        ASSERT_TRUE(mPlayback->startClip(clip, -1));
        const size_t before = backend().capture(kOut).empty() ? 0 : backend().capture(kOut)[0].size();
        for (int block = 0; block < 38; ++block)
            renderBlock();
        const double level = maxAbs(backend().capture(kOut)[0].data() + before + 4800, 4800);
        std::cout << "[          ] a square of " << amplitude << " (average " << average << ") plays at "
                  << level << " (" << decibels(level) << " dBFS)\n";
        const double expected =
            average <= loudest ? amplitude * (-0.11 - std::log(average)) : loudest * amplitude / average;
        EXPECT_NEAR(level, expected, 1e-3);
        EXPECT_GE(level, previous - 1e-3) << "a louder file came out quieter";
        previous = level;
        mPlayback->stopAllWithoutFade();
        ASSERT_TRUE(renderUntil([&] {
            const auto players = mOutput->soundPlayers();
            return std::none_of(players.begin(), players.end(), [](const auto& p) { return p->isPlaying(); });
        }));
    }
}

// A pause in a clip's first moment (a key macro, a fast double key) is a pause: the position ticks that
// follow never take the clip as finished and put the next one on air, and a second pause resumes it.
TEST_F(PlaylistEngine, APauseBeforeTheFirstTickHoldsTheClipOnAir) {
    addClip("First", 5);
    addClip("Second", 5);
    mHost.prefs.insert("playlistFadeOutMode", "Never");
    makePlayback();
    ASSERT_TRUE(mPlayback->startClip(mDocument.playlistItems().at(0), -1));
    mPlayback->pauseButtonPushed(); // before any render or tick
    EXPECT_TRUE(mPlayback->isPaused());
    for (int tick = 0; tick < 10; ++tick)
        renderBlock();
    EXPECT_EQ(clipLines("CLIP START"), "First");
    EXPECT_EQ(mPlayback->currentlyPlayingClip(), mDocument.playlistItems().at(0));
    EXPECT_TRUE(mAdapter->isPaused(0));
    const size_t before = backend().capture(kOut)[0].size();
    mPlayback->pauseButtonPushed();
    EXPECT_FALSE(mPlayback->isPaused());
    for (int tick = 0; tick < 10; ++tick)
        renderBlock();
    const auto out = backend().capture(kOut);
    EXPECT_NEAR(rms(out[0].data() + before + 1280, 1280), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_EQ(clipLines("CLIP START"), "First, First");
}

// Stop, Stop again during the stop fade, then Space: the clip goes, with its stop line, rather than being
// held paused in its fade.
TEST_F(PlaylistEngine, SpaceDuringAStopFadeEndsTheClip) {
    addClip("Tone", 20);
    mHost.prefs.insert("playlistStopFadeDuration", 30.0); // tenths
    makePlayback();
    ASSERT_TRUE(mPlayback->startClip(mDocument.playlistItems().at(0), -1));
    renderBlock();
    mPlayback->stopButtonPushed();
    ASSERT_TRUE(renderUntil([&] { return mAdapter->fadeStatus(0) == SoundClip::FadeOut; }, 2000));
    mPlayback->stopButtonPushed();
    mPlayback->pauseButtonPushed(); // what Space does while a clip plays
    renderUntil([&] { return !mView.timer; }, 2000);
    EXPECT_FALSE(mPlayback->isPaused());
    EXPECT_FALSE(mAdapter->isPaused(0));
    EXPECT_FALSE(mAdapter->isPlaying(0));
    EXPECT_EQ(clipLines("CLIP STOP"), "Tone");
}

// Ten Nexts waiting in the event queue while the clip on air fades in, as quick presses come: each runs to
// its end before the next is taken and starts the next clip while a player is free. The clip on air and the
// seven fading out then hold all eight players, so the last three say why they start nothing.
TEST_F(PlaylistEngine, QueuedNextsRunOneAfterAnotherAndEachStartsOneClip) {
    QStringList eight;
    for (int n = 1; n <= 12; ++n) {
        addClip(QStringLiteral("Tone %1").arg(n), 10, 1.0);
        if (n <= 8)
            eight << QStringLiteral("Tone %1").arg(n);
    }
    for (const auto& clip : mDocument.playlistItems()) {
        clip->setUseDefaultFadeOut(false);
        clip->setFadeOutMode("Always");
        clip->setFadeOutDuration(20); // tenths
    }
    makePlayback();
    ASSERT_TRUE(mPlayback->startClip(mDocument.playlistItems().at(0), -1));
    // Heard already: a clip still silent would fade out from silence, which ends at once.
    ASSERT_TRUE(renderUntil([&] { return mPlayback->currentPlaybackInstance()->fadeVolume() > 0.05; }, 5000));
    int running = 0;
    int deepest = 0;
    int done = 0;
    for (int press = 0; press < 10; ++press)
        QMetaObject::invokeMethod(
            mPlayback.get(),
            [&] {
                deepest = std::max(deepest, ++running);
                mPlayback->playbackControlsPushed(PlaylistPlayback::NextRequest);
                --running;
                ++done;
            },
            Qt::QueuedConnection);
    ASSERT_TRUE(renderUntil([&] { return done == 10; }, 5000));
    for (int tick = 0; tick < 5; ++tick)
        renderBlock();
    EXPECT_EQ(deepest, 1) << "a Next ran inside another";
    EXPECT_EQ(clipLines("CLIP START"), eight.join(", ").toStdString());
    EXPECT_EQ(mHost.console.count("No available sound player..."), 3);
    EXPECT_EQ(mPlayback->currentlyPlayingClip(), mDocument.playlistItems().at(7));
    // Every clip started is tracked until it has stopped: the fade-outs run in real time, so on a slow
    // machine the first ones may be over by now.
    const auto stopped = [&] {
        const std::string stops = clipLines("CLIP STOP");
        return stops.empty() ? 0 : int(std::count(stops.begin(), stops.end(), ',')) + 1;
    };
    EXPECT_TRUE(renderUntil([&] { return mPlayback->playbackInstances().size() + stopped() == 8; }, 5000))
        << mPlayback->playbackInstances().size() << " tracked, " << stopped() << " stopped";
}

// Next a moment into a pause: the paused clip stops, and the next one is on air as any clip is: the window
// tracks it, its end chains on, and Stop reaches what plays.
TEST_F(PlaylistEngine, NextWhilePausedPutsATrackedClipOnAir) {
    const auto& items = startFirstOf({{"A", 10}, {"B", 0.4}, {"C", 10}});
    for (int tick = 0; tick < 5; ++tick)
        renderBlock();
    mPlayback->playbackControlsPushed(PlaylistPlayback::PauseRequest);
    ASSERT_TRUE(mPlayback->isPaused());
    for (int tick = 0; tick < 5; ++tick)
        renderBlock();
    mPlayback->playbackControlsPushed(PlaylistPlayback::NextRequest);
    for (int tick = 0; tick < 5; ++tick)
        renderBlock();
    EXPECT_EQ(clipLines("CLIP STOP"), "A");
    EXPECT_EQ(mPlayback->currentlyPlayingClip(), items.at(1));
    EXPECT_EQ(mPlayback->playbackInstances().size(), 1) << "B is the window's";
    EXPECT_TRUE(renderUntil([&] { return clipLines("CLIP START") == "A, B, C"; }, 5000))
        << "B's end chains on";
    mPlayback->stopButtonPushed();
    renderUntil([&] { return !mView.timer; }, 2000);
    EXPECT_EQ(clipLines("CLIP STOP", true), "A, B, C") << "B ends at its file's end, under C";
}

// A player that refuses to start (its unit fails the file's region) puts nothing on air: the start says so,
// its player goes back to the pool, and the clip on air stays the window's, as Stop shows.
TEST_F(PlaylistEngine, AStartThatFailsPutsNothingOnAir) {
    const auto& items = startFirstOf({{"A", 10}, {"B", 10}});
    renderBlock();
    AudioFaultInjector::failNext("SetScheduledFileRegion:FilePlayer", -50);
    EXPECT_FALSE(mPlayback->startClip(items.at(1), -1));
    EXPECT_TRUE(mHost.console.contains("Error: the clip \"B\" could not be started"))
        << mHost.console.join('|').toStdString();
    renderBlock();
    EXPECT_EQ(mPlayback->currentlyPlayingClip(), items.at(0));
    EXPECT_EQ(mPlayback->playbackInstances().size(), 1);
    EXPECT_EQ(mAdapter->firstAvailableSoundPlayer(), 1);
    EXPECT_EQ(mAdapter->playbackInstanceOnPlayer(1), nullptr);
    mPlayback->stopButtonPushed();
    renderUntil([&] { return !mView.timer; }, 2000);
    EXPECT_EQ(clipLines("CLIP STOP"), "A");
    EXPECT_TRUE(mPlayback->playbackInstances().isEmpty());
}

// A duck's fade keeps its clip on air, so it is no reason to leave the clip alone: Stop, Next, a start in
// the window and another window's start a moment into a duck end the ducked clip by its fade, as they would
// without the duck.
TEST_F(PlaylistEngine, StopOrAStartDuringADuckEndsTheDuckedClipByItsFade) {
    struct Route {
        const char* name;
        std::function<void(PlaylistPlayback&)> act;
    };
    QObject otherWindow;
    const Route routes[] = {
        {"Stop", [](PlaylistPlayback& p) { p.playbackControlsPushed(PlaylistPlayback::StopRequest); }},
        {"Next", [](PlaylistPlayback& p) { p.playbackControlsPushed(PlaylistPlayback::NextRequest); }},
        {"double click on a row",
         [](PlaylistPlayback& p) {
             p.setMustStop(false);
             p.startClip(p.document()->playlistItems().at(1), -1);
         }},
        {"another window on the output starts",
         [&](PlaylistPlayback&) {
             NotificationCenter::defaultCenter().post(FadeOthersRequest::notificationName(),
                                                      FadeOthersRequest::make(3, "OUT", &otherWindow));
         }},
    };
    addClip("Ducked", 20);
    addClip("Next", 20);
    for (const auto& clip : mDocument.playlistItems()) {
        clip->setUseDefaultFadeOut(false);
        clip->setFadeOutMode("Always");
        clip->setFadeOutDuration(5); // tenths
    }
    mHost.prefs.insert("playlistStopFadeDuration", 5.0);
    mHost.prefs.insert("duckingLevel", 0.5);
    mHost.prefs.insert("duckInDuration", 50.0); // the duck still fades when the request comes
    makePlayback();
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        mLines.clear();
        ASSERT_TRUE(mPlayback->startClip(mDocument.playlistItems().at(0), -1));
        const int ducked = mPlayback->currentPlaybackInstance()->soundPlayerIndex();
        renderBlock();
        mPlayback->duckButtonPushed(1, true);
        ASSERT_TRUE(renderUntil([&] { return mAdapter->fadeStatus(ducked) == SoundClip::FadeOut; }, 2000));
        renderUntil([] { return false; }, 100);
        QElapsedTimer clock;
        clock.start();
        route.act(*mPlayback);
        EXPECT_TRUE(renderUntil([&] { return clipLines("CLIP STOP").starts_with("Ducked"); }, 5000))
            << "the ducked clip plays on";
        EXPECT_GE(clock.elapsed(), 450) << "cut instead of faded";
        mPlayback->stopAllWithoutFade();
        mPlayback->duckButtonPushed(0, true);
        mHost.clock += 10;
        renderUntil([&] { return mPlayback->playbackInstances().isEmpty(); }, 2000);
    }
}

// The last clip fading out after Next goes as that fade says: Next again, a Stop whose own fade is longer
// or another window's start a moment later neither cut it short nor start anything.
TEST_F(PlaylistEngine, ASecondRequestLetsTheLastClipsFadeRunOut) {
    struct Request {
        const char* name;
        std::function<void(PlaylistPlayback&)> act;
    };
    QObject otherWindow;
    const Request requests[] = {
        {"Next again", [](PlaylistPlayback& p) { p.playbackControlsPushed(PlaylistPlayback::NextRequest); }},
        {"Stop with a longer fade",
         [](PlaylistPlayback& p) { p.playbackControlsPushed(PlaylistPlayback::StopRequest); }},
        {"another window on the output starts",
         [&](PlaylistPlayback&) {
             NotificationCenter::defaultCenter().post(FadeOthersRequest::notificationName(),
                                                      FadeOthersRequest::make(3, "OUT", &otherWindow));
         }},
    };
    addClip("First", 20);
    addClip("Last", 20);
    for (const auto& clip : mDocument.playlistItems()) {
        clip->setUseDefaultFadeOut(false);
        clip->setFadeOutMode("Always");
        clip->setFadeOutDuration(10); // tenths
    }
    mHost.prefs.insert("playlistStopFadeDuration", 50.0);
    makePlayback();
    for (const Request& request : requests) {
        SCOPED_TRACE(request.name);
        ASSERT_TRUE(mPlayback->startClip(mDocument.playlistItems().at(1), -1));
        renderUntil([] { return false; }, 100);
        mLines.clear();
        QElapsedTimer clock;
        clock.start();
        mPlayback->playbackControlsPushed(PlaylistPlayback::NextRequest); // no next clip: "Last" fades out
        renderUntil([] { return false; }, 300);
        request.act(*mPlayback);
        EXPECT_TRUE(renderUntil([&] { return !clipLines("CLIP STOP").empty(); }, 5000));
        EXPECT_GE(clock.elapsed(), 950) << "cut short";
        EXPECT_EQ(clipLines("CLIP STOP"), "Last");
        EXPECT_EQ(clipLines("CLIP START"), "") << "nothing else came on air";
        renderUntil([&] { return mPlayback->playbackInstances().isEmpty(); }, 2000);
    }
}

// A Pause in the very tick of a chained hand-over: the clip on air has reached its end (or the end of its
// file has stopped it) and the tick has not yet handed over. The hand-over comes and the next clip is on
// air paused; Pause again plays it.
TEST_F(PlaylistEngine, APauseInTheTickOfAHandOverPausesTheNextClip) {
    struct Case {
        const char* name;
        bool waitForTheFilesEnd; // the end-of-file watch has stopped the clip before the pause
    };
    addClip("First", 0.3);
    addClip("Second", 10);
    mHost.prefs.insert("playlistFadeOutMode", "Never");
    makePlayback();
    for (const Case c : {Case{"at its end", false}, Case{"stopped at its file's end", true}}) {
        SCOPED_TRACE(c.name);
        mLines.clear();
        mPlayback->setMustStop(false); // as Play does
        ASSERT_TRUE(mPlayback->startClip(mDocument.playlistItems().at(0), -1));
        const auto first = mAdapter->soundPlayerAtIndex(0);
        const QDeadlineTimer deadline(10000);
        while (first->currentPositionInSeconds() < 0.3 && !deadline.hasExpired())
            renderWithoutTick();
        if (c.waitForTheFilesEnd)
            while (first->isPlaying() && !deadline.hasExpired()) {
                renderWithoutTick();
                QCoreApplication::processEvents();
            }
        mPlayback->playbackControlsPushed(PlaylistPlayback::PauseRequest);
        for (int tick = 0; tick < 10; ++tick)
            renderBlock();
        EXPECT_EQ(clipLines("CLIP START"), "First, Second");
        EXPECT_EQ(clipLines("CLIP STOP"), "First");
        ASSERT_EQ(mPlayback->currentlyPlayingClip(), mDocument.playlistItems().at(1));
        EXPECT_TRUE(mPlayback->isPaused());
        const int second = mPlayback->currentPlaybackInstance()->soundPlayerIndex();
        EXPECT_TRUE(mAdapter->isPaused(second));
        const size_t before = backend().capture(kOut)[0].size();
        for (int tick = 0; tick < 10; ++tick)
            renderBlock();
        const auto held = backend().capture(kOut);
        EXPECT_LT(maxAbs(held[0].data() + before, held[0].size() - before), 0.001f) << "silent while paused";
        mPlayback->playbackControlsPushed(PlaylistPlayback::PauseRequest);
        EXPECT_FALSE(mPlayback->isPaused());
        EXPECT_TRUE(mAdapter->isPlaying(second));
        mPlayback->stopAllWithoutFade();
        renderUntil([&] { return mPlayback->playbackInstances().isEmpty(); }, 2000);
    }
}

// Every level the operator sets aims at the fader times the clip's own gain, whatever fade runs or waits
// in a pause: the level heard in the middle of the clip after each route, against the clip's own level
// (a 0.5 tone at volume 0.5, the fader at 0 dB), with the fades running on their real threads.
TEST_F(PlaylistEngine, EveryLevelTheOperatorSetsIsTheFaderTimesTheClipsGain) {
    using Step = std::function<void(PlaylistRemoteActions&)>;
    const auto wait = [](int milliseconds) {
        const QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    // Until the clip on air has no fade, and has had none for a quarter of a second.
    const auto settle = [this] {
        const int index = mPlayback->currentPlaybackInstance()->soundPlayerIndex();
        QDeadlineTimer deadline(10000);
        QDeadlineTimer quiet(250);
        while (!deadline.hasExpired() && !quiet.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (mAdapter->fadeStatus(index) != 0)
                quiet.setRemainingTime(250);
        }
    };
    QElapsedTimer wall; // the duck tells a second push within its fade by the host's clock
    wall.start();
    const auto duck = [&](int state) {
        mHost.clock = wall.elapsed() / 1000.0;
        mPlayback->duckButtonPushed(state, true);
    };
    const auto pause = [this] { mPlayback->playbackControlsPushed(PlaylistPlayback::PauseRequest); };
    const auto play = [this] { mPlayback->playbackControlsPushed(PlaylistPlayback::PlayRequest); };
    const auto fader = [this](double db) {
        mView.fader = db;
        mPlayback->volumeDidChange();
    };
    struct Route {
        const char* name;
        double fadeIn; // seconds, of both clips
        Step steps;
        double expectedDB; // against the clip's own level
    };
    const Route routes[] = {
        {"duck during a fade-in, un-duck after", 3.0,
         [&](auto&) {
             wait(300);
             duck(1);
             settle();
             duck(0);
         },
         0.0},
        {"un-duck during the fade-in of a clip started while ducked", 3.0,
         [&](auto&) {
             duck(1);
             settle();
             EXPECT_TRUE(mPlayback->startClip(mDocument.playlistItems().at(1), -1));
             wait(300);
             duck(0);
         },
         0.0},
        {"duck, pause during its fade, un-duck, play", 0.0,
         [&](auto&) {
             duck(1);
             wait(150);
             pause();
             duck(0);
             play();
         },
         0.0},
        {"pause during a fade-in, duck while paused, play", 3.0,
         [&](auto&) {
             wait(300);
             pause();
             duck(1);
             play();
         },
         -6.02},
        {"quick double duck", 0.0,
         [&](auto&) {
             duck(1);
             duck(0);
         },
         0.0},
        {"fader during a fade-in", 1.0,
         [&](auto&) {
             wait(200);
             fader(-6.0);
         },
         -6.0},
        {"MIDI fader during a fade-in", 1.0,
         [&](PlaylistRemoteActions& remote) {
             wait(200);
             remote.volumeMIDIEvent(32); // a quarter of the way up a fader whose top is +6 dB
         },
         20.0 * std::log10(64.0 / 127.0)},
        {"fader during a duck's fade", 0.0,
         [&](auto&) {
             duck(1);
             fader(-12.0);
         },
         -12.0},
        {"fader while a fade-in waits in a pause", 1.0,
         [&](auto&) {
             wait(200);
             pause();
             fader(-6.0);
             play();
         },
         -6.0},
    };
    addClip("Tone", 20);
    addClip("Swell", 20);
    mDocument.setChain(false);
    mHost.prefs.insert("duckingLevel", 0.5);
    mHost.prefs.insert("duckInDuration", 5.0); // tenths
    mHost.prefs.insert("duckOutDuration", 5.0);
    mHost.prefs.insert("playlistFadeOutMode", "Always");
    mHost.prefs.insert("playlistFadeDuration", 1.0);
    const double ownLevel = 0.5 * 0.5 / std::sqrt(2.0);
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        for (const auto& clip : mDocument.playlistItems()) {
            clip->setVolume(0.5);
            clip->setFadeInDuration(route.fadeIn);
        }
        mView.fader = 0.0;
        makePlayback();
        PlaylistRemoteActions remote(mPlayback.get(), &mView);
        ASSERT_TRUE(mPlayback->startClip(mDocument.playlistItems().at(0), -1));
        renderBlock();
        route.steps(remote);
        settle();
        const auto captured = backend().capture(kOut);
        const size_t before = captured[0].size();
        for (int block = 0; block < 19; ++block)
            renderBlock();
        const double level = rms(backend().capture(kOut)[0].data() + before + 2400, 2400);
        std::cout << "[          ] " << route.name << ": " << decibels(level / ownLevel)
                  << " dB against the clip's own level\n";
        EXPECT_NEAR(decibels(level / ownLevel), route.expectedDB, 0.3);
        mPlayback->stopAllWithoutFade();
        renderUntil([&] { return mPlayback->playbackInstances().isEmpty(); }, 2000);
    }
}

// Stop 3 s into a 600 s fade-out of the last clip, with a 0.5 s stop fade: the clip goes within half a
// second, its level falling from where the long fade had it.
TEST_F(PlaylistEngine, StopHurriesTheLastClipsLongFadeToItsOwnFade) {
    addClip("Last", 20);
    const auto clip = mDocument.playlistItems().at(0);
    clip->setUseDefaultFadeOut(false);
    clip->setFadeOutMode("Always");
    clip->setFadeOutDuration(6000); // tenths
    mHost.prefs.insert("playlistStopFadeDuration", 5.0);
    makePlayback();
    ASSERT_TRUE(mPlayback->startClip(clip, -1));
    renderUntil([] { return false; }, 100);
    mPlayback->playbackControlsPushed(PlaylistPlayback::NextRequest); // no next clip: a 600 s fade-out
    renderUntil([] { return false; }, 3000);
    const int index = mPlayback->currentPlaybackInstance()->soundPlayerIndex();
    ASSERT_TRUE(mAdapter->isFadingToStop(index));
    mLines.clear();
    QElapsedTimer clock;
    clock.start();
    mPlayback->playbackControlsPushed(PlaylistPlayback::StopRequest);
    ASSERT_TRUE(renderUntil([&] { return !clipLines("CLIP STOP").empty(); }, 5000)) << "Stop was ignored";
    const qint64 elapsed = clock.elapsed();
    RecordProperty("StopToClipStopMs", QString::number(elapsed).toStdString());
    EXPECT_GE(elapsed, 400) << "cut instead of faded";
    EXPECT_LE(elapsed, 500 + 250) << "more than its own stop fade and a tick";
}
