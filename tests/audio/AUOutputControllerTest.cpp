#include "AudioFixtures.h"
#include "FadeClock.h"
#include "StreamerTestSupport.h"

#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "audio/OutputMonitoringView.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "platform/audio/AudioFaultInjector.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <thread>

using namespace platform;
using namespace audiofixtures;

namespace {

constexpr const char* kOut = "Virtual:Desk";
constexpr const char* kMic = "Virtual:Mic";

class AUOutputControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioSystem::shared().setAlsaEnabled(false);
        backend().addDevice({kOut, "Desk", 0, 4, 48000, 256, false});
        backend().addDevice({kMic, "Mic", 2, 0, 48000, 96, false});
        backend().clearCapture(kOut);
        mDevices = std::make_unique<AudioDevicesController>();
        AUSoundPlayer::setAsRunWriterForTesting([this](const QString& line, bool) { mLines << line; });
        FadeThread::setSleeperForTesting(
            [](double) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
        // Level notifications come on the fade threads.
        mToken = NotificationCenter::defaultCenter().addObserver({}, nullptr, [this](const Notification& n) {
            if (!n.name.startsWith("soundPlayer"))
                return;
            std::lock_guard lock(mNotificationsMutex);
            mNotificationsSeen.push_back({n.name, n.object.toMap()});
        });
    }
    void TearDown() override {
        mToken.reset();
        AUSoundPlayer::setAsRunWriterForTesting({});
        FadeThread::setSleeperForTesting({});
        AudioFaultInjector::clear();
        mDevices.reset();
        backend().removeDevice(kOut);
        backend().removeDevice(kMic);
    }
    static VirtualAudioBackend& backend() { return AudioSystem::shared().virtualBackend(); }

    std::unique_ptr<AUOutputController> makeOutput(bool microphone = false) {
        auto output = std::make_unique<AUOutputController>();
        output->setOutputDevice(mDevices->outputDeviceWithUniqueID(kOut));
        if (microphone)
            output->setMicrophoneInputDevice(mDevices->inputDeviceWithUniqueID(kMic));
        output->setOutputLeftChannel(2, 3);
        output->enableCompressorAudioUnit(false);
        EXPECT_EQ(output->prepare(), 0);
        EXPECT_EQ(output->start(), 0);
        return output;
    }
    QString fixture(const QString& name, int64_t frames,
                    const std::function<float(int, int64_t)>& generator) {
        const QString path = mDir.filePath(name);
        writeWav(path, 48000, 2, frames, generator, true);
        return path;
    }
    // Faster than real time: give the reader threads their time, and the main loop its turn.
    void pump(AUOutputController& output, uint32_t frames) {
        for (uint32_t done = 0; done < frames; done += 256) {
            for (const auto& p : output.soundPlayers())
                for (int i = 0; i < 2000 && !p->audioUnit()->hasDecodedAhead(256); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            backend().pump(kOut, 256);
            QCoreApplication::processEvents();
        }
    }
    // A 441 Hz tone file of 48 kHz played from its start: the 4410 frames the device then takes.
    std::vector<std::vector<float>> playTone441(AUOutputController& output, const QString& device) {
        const QString tone = fixture("tone441.wav", 48000, sine(441, 48000, 0.5f));
        EXPECT_EQ(output.openAudioFileAtURL(tone, 0), 0);
        EXPECT_EQ(output.startPlaybackForPlayerAtIndex(0, 0.0), 0);
        for (int i = 0; i < 100 && !output.soundPlayerAtIndex(0)->audioUnit()->hasDecodedAhead(4410); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        backend().clearCapture(device);
        backend().pump(device, 4410);
        return backend().capture(device);
    }
    static int risingCrossings(const std::vector<float>& samples) {
        int crossings = 0;
        for (size_t i = 1; i < samples.size(); ++i)
            crossings += samples[i - 1] < 0.0f && samples[i] >= 0.0f;
        return crossings;
    }
    // The level of the mix on the output's channels, over the second half of 2048 frames.
    double heardOnDesk(AUOutputController& output) {
        backend().clearCapture(kOut);
        pump(output, 2048);
        const auto out = backend().capture(kOut);
        return out.empty() ? 0.0 : rms(out[2].data() + 1024, 1024);
    }
    static bool waitFor(const std::function<bool()>& condition, int milliseconds = 2500) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!condition() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            QCoreApplication::processEvents();
        }
        return condition();
    }
    PlaybackInstancePtr attach(AUOutputController& output, qint64 index, const QString& title) {
        auto clip = std::make_shared<SoundClip>();
        clip->setTitle(title);
        clip->setAlbum("Album");
        auto instance =
            PlaybackInstance::playbackInstanceWithSoundClip(clip, output.soundPlayerAtIndex(index), index);
        output.setPlaybackInstance(instance, index);
        return instance;
    }
    // A 4 s tone playing on player i from its start, with an instance of this title attached.
    AUSoundPlayerPtr playTone(AUOutputController& output, qint64 index, const QString& title) {
        const QString path = fixture("tone.wav", 48000 * 4, sine(440, 48000, 0.3f));
        attach(output, index, title);
        EXPECT_EQ(output.openAudioFileAtURL(path, index), 0);
        EXPECT_EQ(output.startPlaybackForPlayerAtIndex(index, 0.0), 0);
        return output.soundPlayerAtIndex(index);
    }
    std::vector<std::pair<QString, QVariantMap>> notifications() const {
        std::lock_guard lock(mNotificationsMutex);
        return mNotificationsSeen;
    }
    void clearNotifications() {
        std::lock_guard lock(mNotificationsMutex);
        mNotificationsSeen.clear();
    }
    QList<int> statuses(const QString& key) const {
        QList<int> list;
        for (const auto& [name, object] : notifications())
            if (object.contains(key))
                list << object.value(key).toInt();
        return list;
    }
    // The fade levels reported since the last clear never rise above the level before; the last one.
    float lastLevelFallingFrom(float before) const {
        float last = before;
        for (const auto& [name, object] : notifications())
            if (name == AUSoundPlayer::VolumeDidChangeNotification) {
                const float level = object.value("fadeVolume").toFloat();
                EXPECT_LE(level, last + 1e-6f) << "the level rose";
                last = level;
            }
        return last;
    }

    QTemporaryDir mDir;
    std::unique_ptr<AudioDevicesController> mDevices;
    QStringList mLines;
    mutable std::mutex mNotificationsMutex;
    std::vector<std::pair<QString, QVariantMap>> mNotificationsSeen; // not shared: copies are deep
    ObserverToken mToken;
};

} // namespace

TEST_F(AUOutputControllerTest, PlaysFromThePositionOnTheChosenChannelsAndPausesStopsAndSeeks) {
    const auto ramp = stereoRamp(1009);
    const QString path = fixture("ramp.wav", 48000 * 3, ramp);
    auto output = makeOutput();
    ASSERT_EQ(output->soundPlayers().size(), 8u);
    auto instance = attach(*output, 0, "Song");
    ASSERT_EQ(output->openAudioFileAtURL(QUrl::fromLocalFile(path).toString(), 0), 0);
    auto player = output->soundPlayerAtIndex(0);
    EXPECT_NEAR(player->durationInSeconds(), 3.0, 1e-9);
    output->setSoundPlayerVolume(0.5f, 0);
    pump(*output, 256); // a level change glides over one cycle
    backend().clearCapture(kOut);
    ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.25), 0);
    pump(*output, 4096);
    auto out = backend().capture(kOut);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(out[0][i], 0.0f);
        ASSERT_EQ(out[1][i], 0.0f);
        ASSERT_FLOAT_EQ(out[2][i], 0.5f * ramp(0, 12000 + i)) << i;
        ASSERT_FLOAT_EQ(out[3][i], 0.5f * ramp(1, 12000 + i)) << i;
    }
    EXPECT_DOUBLE_EQ(player->currentPositionInSeconds(), 0.25 + 4096 / 48000.0);

    player->pausePlayback();
    EXPECT_TRUE(player->isPaused());
    EXPECT_EQ(output->firstAvailableSoundPlayer(),
              output->soundPlayerAtIndex(1)); // a paused player is not free
    backend().clearCapture(kOut);
    pump(*output, 1024);
    EXPECT_EQ(maxAbs(backend().capture(kOut)[2].data(), 1024), 0.0f);
    player->resumePlayback();
    backend().clearCapture(kOut);
    pump(*output, 1024);
    out = backend().capture(kOut);
    EXPECT_FLOAT_EQ(out[2][0], 0.5f * ramp(0, 12000 + 4096));

    player->setCurrentPositionInSeconds(1.0); // a seek while playing
    player->stopPlayback();
    player->stopPlayback(); // an idle player: no second stop line, and no report for whoever is attached
    EXPECT_EQ(mLines, QStringList({"CLIP START\tSong\tAlbum", "CLIP START\tSong\tAlbum",
                                   "CLIP START\tSong\tAlbum", "CLIP STOP\tSong\tAlbum"}));
    EXPECT_EQ(statuses("playbackStatusNumber"), QList<int>({2, 1, 2, 0}));
    for (const auto& [name, object] : notifications())
        EXPECT_EQ(object.value("playbackInstance").value<PlaybackInstancePtr>(), instance)
            << name.toStdString();
    EXPECT_EQ(player->currentPositionInSeconds(), 0.0);
}

// The player keeps the state it was asked for, whatever its position: a pause before the first render (a
// key macro, a pause at a hand-over) is a pause, and a paused player is not free. A pause keeps the position
// where the unit really was, so that a resume goes on from there, without replaying what was heard.
TEST_F(AUOutputControllerTest, PauseIsAPauseFromTheFirstMomentAndResumeGoesOnWhereItStopped) {
    const auto ramp = stereoRamp(1009);
    const QString path = fixture("ramp.wav", 48000 * 3, ramp);
    auto output = makeOutput();
    attach(*output, 3, "Song");
    ASSERT_EQ(output->openAudioFileAtURL(path, 3), 0);
    output->setSoundPlayerVolume(1.0f, 3);
    ASSERT_EQ(output->startPlaybackForPlayerAtIndex(3, 0.5), 0);
    auto player = output->soundPlayerAtIndex(3);
    player->pausePlayback(); // before any render or position query
    EXPECT_TRUE(player->isPaused());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentPlaybackStatus(), 1);
    EXPECT_EQ(output->firstAvailableSoundPlayer(), output->soundPlayerAtIndex(0));
    EXPECT_EQ(statuses("playbackStatusNumber"), QList<int>({2, 1}));
    backend().clearCapture(kOut);
    pump(*output, 1024);
    EXPECT_EQ(maxAbs(backend().capture(kOut)[2].data(), 1024), 0.0f);

    // Resumed at the start position; then paused after 4096 frames, with no position asked in between.
    backend().clearCapture(kOut);
    player->resumePlayback();
    pump(*output, 4096);
    player->pausePlayback();
    auto out = backend().capture(kOut);
    EXPECT_FLOAT_EQ(out[2][0], ramp(0, 24000));
    EXPECT_DOUBLE_EQ(player->currentPositionInSeconds(), 0.5 + 4096 / 48000.0);
    backend().clearCapture(kOut);
    player->resumePlayback();
    pump(*output, 1024);
    out = backend().capture(kOut);
    EXPECT_FLOAT_EQ(out[2][0], ramp(0, 24000 + 4096)); // the next frame, not one of 50 ms before
    EXPECT_FLOAT_EQ(out[3][0], ramp(1, 24000 + 4096));

    // A stopped player stays stopped and free: a pause does not hold it, a resume does not restart it.
    player->stopPlayback();
    clearNotifications();
    player->pausePlayback();
    EXPECT_FALSE(player->isPaused());
    player->resumePlayback();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(statuses("playbackStatusNumber").isEmpty());
    EXPECT_EQ(output->firstAvailableSoundPlayer(), output->soundPlayerAtIndex(0));

    // Half a frame rounds away from zero.
    ASSERT_EQ(output->startPlaybackForPlayerAtIndex(3, 0.5 / 48000.0), 0);
    pump(*output, 256);
    EXPECT_DOUBLE_EQ(player->currentPositionInSeconds(), (1 + 256) / 48000.0);
}

// A file that fails to open leaves nothing of the previous one: no duration, no information.
TEST_F(AUOutputControllerTest, AFailedOpenReportsNoDurationOfThePreviousFile) {
    const QString path = fixture("tone.wav", 48000 * 3, sine(440, 48000, 0.3f));
    auto output = makeOutput();
    auto player = output->soundPlayerAtIndex(0);
    ASSERT_EQ(output->openAudioFileAtURL(path, 0), 0);
    ASSERT_NEAR(player->durationInSeconds(), 3.0, 1e-9);
    EXPECT_NE(output->openAudioFileAtURL(mDir.filePath("missing.wav"), 0), 0);
    EXPECT_EQ(player->durationInSeconds(), 0.0);
    EXPECT_TRUE(player->infoDictionary().isEmpty());
    EXPECT_NE(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(AUOutputControllerTest, EndOfFileWatchStopsAShortClipAtItsFullDuration) {
    const QString path = fixture("short.wav", 9600, sine(440, 48000, 0.3f));
    auto output = makeOutput();
    attach(*output, 0, "Jin\tgle"); // a tab in the title does not make a column of its own
    ASSERT_EQ(output->openAudioFileAtURL(path, 0), 0);
    ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
    auto player = output->soundPlayerAtIndex(0);
    for (int i = 0; i < 400 && player->isPlaying(); ++i) {
        pump(*output, 256);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(statuses("playbackStatusNumber").last(), 0);
    EXPECT_EQ(mLines.last(), "CLIP STOP\tJin gle\tAlbum");
}

TEST_F(AUOutputControllerTest, FadesFollowTheLineAndAStopFadeStopsThePlayer) {
    const QString path = fixture("tone.wav", 48000 * 4, sine(440, 48000, 0.3f));
    auto output = makeOutput();
    attach(*output, 1, "Fader");
    ASSERT_EQ(output->openAudioFileAtURL(path, 1), 0);
    ASSERT_EQ(output->startPlaybackForPlayerAtIndex(1, 0.0), 0);
    auto player = output->soundPlayerAtIndex(1);
    const auto fadeLevels = [this] {
        QList<float> levels;
        for (const auto& [name, object] : notifications())
            if (name == AUSoundPlayer::VolumeDidChangeNotification)
                levels << object.value("fadeVolume").toFloat();
        return levels;
    };
    const auto waitForFadeEnd = [&] {
        for (int i = 0;
             i < 5000 && (statuses("fadeStatusNumber").isEmpty() || statuses("fadeStatusNumber").last() != 0);
             ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    output->fadeFromLevel(0.0f, 3.0f, 0.5f, 1, false); // the end level is clamped to 2.0
    waitForFadeEnd();
    QList<float> levels = fadeLevels();
    ASSERT_EQ(levels.size(), 31);
    for (int i = 0; i < levels.size() - 1; ++i)
        EXPECT_NEAR(levels[i], i * 2.0 / 30, 1e-4);
    EXPECT_EQ(levels.last(), 2.0f);
    EXPECT_EQ(statuses("fadeStatusNumber"), QList<int>({1, 0}));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->volume(), 2.0f);

    clearNotifications();
    output->fadeFromLevel(1.0f, -1.0f, 0.25f, 1, true); // clamped to 0.0; stops at the end
    waitForFadeEnd();
    levels = fadeLevels();
    EXPECT_EQ(levels.first(), 1.0f);
    EXPECT_EQ(levels.last(), 0.0f);
    EXPECT_EQ(statuses("fadeStatusNumber"), QList<int>({2, 0}));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(statuses("playbackStatusNumber"), QList<int>({0}));

    // A paused player with a stop fade stops at once, without a fade.
    ASSERT_EQ(output->startPlaybackForPlayerAtIndex(1, 1.0), 0);
    pump(*output, 256);
    player->currentPositionInSeconds();
    player->pausePlayback();
    ASSERT_TRUE(player->isPaused());
    clearNotifications();
    output->fadeFromLevel(1.0f, 0.0f, 2.0f, 1, true);
    EXPECT_FALSE(player->isPaused());
    EXPECT_EQ(statuses("playbackStatusNumber"), QList<int>({0}));
    EXPECT_TRUE(statuses("fadeStatusNumber").isEmpty());
}

// A fade belongs to the playback it was made for: a clip that takes the player while the old clip's stop
// fade sleeps between two steps is neither faded nor stopped by it.
TEST_F(AUOutputControllerTest, AStopFadeNeverTouchesTheNextClipOnItsPlayer) {
    const QString path = fixture("tone.wav", 48000 * 4, sine(440, 48000, 0.3f));
    auto output = makeOutput();
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    FadeThread::setSleeperForTesting([&](double) {
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    auto player = output->soundPlayerAtIndex(0);
    attach(*output, 0, "Old");
    ASSERT_EQ(output->openAudioFileAtURL(path, 0), 0);
    ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
    output->fadeFromLevel(1.0f, 0.0f, 0.5f, 0, true);
    for (int i = 0; i < 2000 && !held; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(held);

    // The old clip ends (its out point) and the next one starts at once on the same player.
    output->stopPlaybackForPlayerAtIndex(0);
    auto next = attach(*output, 0, "New");
    ASSERT_EQ(output->openAudioFileAtURL(path, 0), 0);
    output->setSoundPlayerVolume(1.0f, 0);
    ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
    EXPECT_EQ(player->fadeStatus(), 0);
    mLines.clear();
    clearNotifications();
    release = true;
    for (int i = 0; i < 200 && player->fadeThread()->isExecuting(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(player->fadeThread()->isExecuting());
    FadeThread::setSleeperForTesting(
        [](double) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->volume(), 1.0f);
    EXPECT_TRUE(mLines.isEmpty()) << mLines.join('|').toStdString();
    for (const auto& [name, object] : notifications())
        EXPECT_NE(object.value("playbackInstance").value<PlaybackInstancePtr>(), next) << name.toStdString();
    EXPECT_GT(heardOnDesk(*output), 0.15);
}

// A fade that replaces a running one takes over at once: the call handles no other event meanwhile (a
// second Next would otherwise run inside the first), the player counts as fading out as soon as the call
// returns, and the replaced fade neither moves the level nor reports again.
TEST_F(AUOutputControllerTest, ANewFadeTakesOverAtOnceWithoutTakingOtherEvents) {
    auto output = makeOutput();
    auto player = playTone(*output, 3, "Swell");
    output->fadeFromLevel(0.0f, 1.0f, 300.0f, 3, false); // still stepping when it is replaced
    ASSERT_TRUE(waitFor([&] { return statuses("fadeStatusNumber") == QList<int>{1}; }));

    bool handledDuringTheCall = false;
    QMetaObject::invokeMethod(
        qApp, [&] { handledDuringTheCall = true; }, Qt::QueuedConnection);
    clearNotifications();
    const float reached = player->volume();
    output->fadeFromLevel(reached, 0.0f, 0.25f, 3, true);
    EXPECT_FALSE(handledDuringTheCall) << "an event was handled inside the call";
    EXPECT_TRUE(player->isFadingOut());
    EXPECT_TRUE(player->isFadingToStop());
    ASSERT_TRUE(waitFor([&] { return !player->isPlaying(); }));
    waitFor([] { return false; }, 100); // the replaced fade's last words, had it any
    EXPECT_EQ(statuses("fadeStatusNumber"), QList<int>({2, 0}));
    EXPECT_EQ(statuses("playbackStatusNumber"), QList<int>({0}));
    // Not even the fade-in's own end level: the clip would jump up before it goes down.
    for (const auto& [name, object] : notifications())
        if (name == AUSoundPlayer::VolumeDidChangeNotification)
            EXPECT_LE(object.value("fadeVolume").toFloat(), reached + 0.01f);
    EXPECT_EQ(player->volume(), 0.0f);

    // A stop fade that has just run out, its end not yet reported, when a newer fade comes: the clip goes.
    ASSERT_EQ(output->startPlaybackForPlayerAtIndex(3, 0.0), 0);
    output->fadeFromLevel(1.0f, 0.0f, 0.1f, 3, true);
    for (int i = 0; i < 2000 && player->fadeThread()->isExecuting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mLines.clear();
    output->fadeFromLevel(0.0f, 0.5f, 1.0f, 3, false);
    EXPECT_TRUE(waitFor([&] { return !player->isPlaying(); }));
    EXPECT_EQ(mLines, QStringList({"CLIP STOP\tSwell\tAlbum"}));
}

// Only a fade that stops its clip makes it "on its way out": a duck going down is fading out as well, but
// its clip stays on air, and a stop fade then takes over from it.
TEST_F(AUOutputControllerTest, OnlyAFadeThatStopsItsClipCountsAsFadingToAStop) {
    auto output = makeOutput();
    auto player = playTone(*output, 1, "Bed");
    output->fadeFromLevel(1.0f, 0.5f, 30.0f, 1, false);
    EXPECT_TRUE(player->isFadingOut());
    EXPECT_FALSE(player->isFadingToStop()) << "a duck";
    output->fadeFromLevel(player->volume(), 0.0f, 0.2f, 1, true);
    EXPECT_TRUE(player->isFadingToStop());
    EXPECT_TRUE(waitFor([&] { return !player->isPlaying(); }));
    EXPECT_FALSE(player->isFadingToStop()) << "the clip has gone";
}

// A stop fade runs to its end whatever is asked of the clip meanwhile: a second stop fade, shorter or of no
// length at all (Next again, another window's start), neither cuts it short; a duck or a fade up does
// not hold the clip on air. The level goes on falling on the first fade's line and the clip stops when that
// fade ends.
TEST_F(AUOutputControllerTest, AStopFadeIsNeverCutShortNorHeldByALaterFade) {
    struct Case {
        const char* name;
        float to, seconds;
        bool stopAtEnd;
    };
    const Case cases[] = {{"shorter stop fade", 0.0f, 0.05f, true},
                          {"stop fade of no length", 0.0f, 0.0f, true},
                          {"longer stop fade", 0.0f, 30.0f, true},
                          {"duck down", 0.2f, 0.05f, false},
                          {"fade up", 1.0f, 30.0f, false}};
    FadeThread::setSleeperForTesting({}); // fades in real time: the test measures how long the clip lasts
    auto output = makeOutput();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = playTone(*output, 2, "Going");
        constexpr double kFade = 0.8;
        QElapsedTimer clock;
        clock.start();
        output->fadeFromLevel(1.0f, 0.0f, float(kFade), 2, true);
        ASSERT_TRUE(waitFor([&] { return clock.elapsed() >= 200; }));
        const float before = player->volume();
        mLines.clear();
        clearNotifications();
        output->fadeFromLevel(before, c.to, c.seconds, 2, c.stopAtEnd);
        EXPECT_TRUE(player->isPlaying());
        EXPECT_TRUE(player->isFadingToStop());
        ASSERT_TRUE(waitFor([&] { return !player->isPlaying(); }, 10000));
        EXPECT_GE(clock.elapsed(), qint64(kFade * 1000) - 20) << "cut short";
        EXPECT_EQ(mLines, QStringList({"CLIP STOP\tGoing\tAlbum"}));
        EXPECT_EQ(lastLevelFallingFrom(before), 0.0f);
    }
}

// Stop bounds a running stop fade to its own: a longer one goes on from its level to silence within the
// bound (at once for none), a shorter one keeps its own end, and a fade that keeps its clip on air is not
// a stop fade to bound.
TEST_F(AUOutputControllerTest, StopEndsAStopFadeWithinItsOwnFadeAndNeverLater) {
    struct Case {
        const char* name;
        float running, bound; // seconds
        bool stopAtEnd;
    };
    const Case cases[] = {{"long fade, short Stop", 600.0f, 0.4f, true},
                          {"long fade, Stop that cuts", 600.0f, 0.0f, true},
                          {"short fade, long Stop", 0.8f, 20.0f, true},
                          {"a duck", 600.0f, 0.0f, false}};
    // The fades on the test's clock: how long the clip lasts is counted in the fade's own steps, 60 a second,
    // which no load on the machine can stretch.
    FadeClock clock;
    auto output = makeOutput();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = playTone(*output, 2, "Going");
        output->fadeFromLevel(1.0f, c.stopAtEnd ? 0.0f : 0.5f, c.running, 2, c.stopAtEnd);
        // Under way for a tenth of a second, and its first levels reported.
        for (int i = 0; i < 6; ++i)
            clock.step();
        ASSERT_LT(player->volume(), 1.0f);
        const int endsAfter = int(std::lround(std::min(c.running - 0.1f, c.bound) * 60));
        const float before = player->volume();
        mLines.clear();
        clearNotifications();
        EXPECT_EQ(output->endStopFadeWithin(2, c.bound), c.stopAtEnd);
        if (!c.stopAtEnd) {
            EXPECT_TRUE(player->isPlaying());
            output->stopPlaybackForPlayerAtIndex(2);
            for (int i = 0; i < 10 && FadeThread::runningCount() > 0; ++i)
                clock.step();
            continue;
        }
        int steps = 0;
        for (QCoreApplication::processEvents(); player->isPlaying() && steps < endsAfter + 30;
             QCoreApplication::processEvents()) {
            clock.step();
            ++steps;
        }
        EXPECT_FALSE(player->isPlaying());
        // Its last step, then the landing on its end level, which stops it.
        EXPECT_LE(steps, endsAfter + 1) << "later than its bound";
        EXPECT_GE(steps, endsAfter) << "sooner than its bound";
        EXPECT_EQ(mLines, QStringList({"CLIP STOP\tGoing\tAlbum"}));
        lastLevelFallingFrom(before);
    }
}

// An outage of the output's device holds the clips on it, and with them every fade of theirs, as a pause
// does: a fade-in, a fade-out that ends its clip, a stop fade hurried by Stop and a duck's fade each come
// back at the level they had when the device stopped, whatever the outage's length, and go on from there; a
// fade that ends its clip still ends it. The fades run on the test's clock, one step a block of 800 frames.
TEST_F(AUOutputControllerTest, AnOutageHoldsEveryFadeOfTheClipsOnItsDevice) {
    struct Case {
        const char* name;
        std::function<void(AUOutputController&, AUSoundPlayer&)> begin;
        bool stops;
    };
    const Case cases[] = {
        {"fade-in",
         [](AUOutputController& o, AUSoundPlayer&) { o.fadeFromLevel(0.0f, 1.0f, 4.0f, 0, false); }, false},
        {"fade-out",
         [](AUOutputController& o, AUSoundPlayer&) { o.fadeFromLevel(1.0f, 0.0f, 4.0f, 0, true); }, true},
        {"stop fade",
         [](AUOutputController& o, AUSoundPlayer&) {
             o.fadeFromLevel(1.0f, 0.0f, 600.0f, 0, true);
             o.endStopFadeWithin(0, 4.0f);
         },
         true},
        {"duck", [](AUOutputController&, AUSoundPlayer& p) { p.fadeOperatorLevel(0.25f, 4.0f); }, false}};
    const struct Outage {
        const char* name;
        bool unplugged;
    } outages[] = {{"an I/O error", false}, {"unplugged", true}};
    const QString path = fixture("long.wav", 48000 * 8, [](int, int64_t) { return 0.5f; });
    FadeClock clock;
    for (const Outage& outage : outages)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << outage.name);
            auto output = makeOutput();
            ASSERT_EQ(output->openAudioFileAtURL(path, 0), 0);
            ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
            auto player = output->soundPlayerAtIndex(0);
            c.begin(*output, *player);
            const auto blockAndStep = [&] {
                pump(*output, 800);
                clock.step();
            };
            for (int i = 0; i < 60; ++i)
                blockAndStep();
            const float atTheCut = player->heardLevel();
            const float oneStep = 1.0f / 240 + 1e-5f;
            ASSERT_GT(atTheCut, 0.05f);
            ASSERT_LT(atTheCut, 0.95f);

            AudioFaultInjector::failNext("DeviceIO:Output", -5);
            pump(*output, 256);
            ASSERT_TRUE(waitFor([&] { return output->outputDeviceHasFailed(); }));
            if (outage.unplugged) {
                backend().removeDevice(kOut);
                mDevices->inventoryDevices();
            }
            // Two seconds and more of the fade's time with nothing taken.
            for (int i = 0; i < 150; ++i) {
                clock.step();
                QCoreApplication::processEvents();
            }
            EXPECT_NEAR(player->heardLevel(), atTheCut, oneStep) << "moved during the outage";
            if (outage.unplugged) {
                backend().addDevice({kOut, "Desk", 0, 4, 48000, 256, false});
                mDevices->inventoryDevices();
            }
            // On trial: silence for a second, the clip and its fades still held, then on air again.
            for (int i = 0; i < 200 && !output->isRunning(); ++i) {
                clock.step();
                pump(*output, 2048);
            }
            ASSERT_TRUE(output->isRunning());
            EXPECT_NEAR(player->heardLevel(), atTheCut, oneStep) << "moved on trial";
            for (int i = 0; i < 30; ++i)
                blockAndStep();
            EXPECT_GT(std::abs(player->heardLevel() - atTheCut), 20 * oneStep) << "still held";
            if (c.stops) {
                // The rest of its way (about 150 steps), and not much more.
                for (int i = 0; i < 200 && player->isPlaying(); ++i) {
                    blockAndStep();
                    QCoreApplication::processEvents();
                }
                EXPECT_FALSE(player->isPlaying()) << "the fade that ends its clip did not end it";
            }
            // The fades end at their next step, which the output's end would wait for.
            output->stopPlaybackForPlayerAtIndex(0);
            for (int i = 0; i < 100 && FadeThread::runningCount() > 0; ++i)
                clock.step();
            output.reset();
        }
    // A stop fade asked while an outage holds the clip ends it at once, as in a pause: none of it would be
    // heard.
    auto output = makeOutput();
    ASSERT_EQ(output->openAudioFileAtURL(path, 0), 0);
    ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
    pump(*output, 800);
    AudioFaultInjector::failNext("DeviceIO:Output", -5);
    pump(*output, 256);
    ASSERT_TRUE(waitFor([&] { return output->outputDeviceHasFailed(); }));
    output->fadeFromLevel(1.0f, 0.0f, 3.0f, 0, true);
    EXPECT_FALSE(output->soundPlayerAtIndex(0)->isPlaying());
}

// Pausing a clip in its stop fade would hold the fade for good, the clip neither going nor gone: it stops,
// with its stop line. A fade that does not stop (a duck) holds while paused, as before.
TEST_F(AUOutputControllerTest, APauseDuringAStopFadeStopsTheClip) {
    auto output = makeOutput();
    auto player = playTone(*output, 2, "Going");
    output->fadeFromLevel(1.0f, 0.5f, 30.0f, 2, false);
    player->pausePlayback();
    EXPECT_TRUE(player->isPaused());
    player->resumePlayback();
    ASSERT_TRUE(player->isPlaying());

    output->fadeFromLevel(1.0f, 0.0f, 30.0f, 2, true);
    mLines.clear();
    clearNotifications();
    player->pausePlayback();
    EXPECT_FALSE(player->isPaused());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(mLines, QStringList({"CLIP STOP\tGoing\tAlbum"}));
    EXPECT_EQ(statuses("playbackStatusNumber"), QList<int>({0}));
}

// The last fade asked for is the one that runs on resume: a fade asked while paused takes the place of the
// fade held there (a long fade-in), runs once the clip plays again and ends at its own level.
TEST_F(AUOutputControllerTest, AFadeAskedWhilePausedIsTheOneThatRunsOnResume) {
    auto output = makeOutput();
    auto player = playTone(*output, 2, "Held");
    output->fadeFromLevel(0.0f, 1.0f, 300.0f, 2, false); // far longer than the test, at the test's pace
    ASSERT_TRUE(waitFor([&] { return player->volume() > 0.0f; }));
    player->pausePlayback();
    const float held = player->volume();
    output->fadeFromLevel(held, 0.25f, 0.1f, 2, false);
    EXPECT_TRUE(player->isPaused());
    player->resumePlayback();
    EXPECT_TRUE(waitFor([&] { return player->fadeStatus() == 0; }));
    EXPECT_EQ(player->volume(), 0.25f);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the fade-in's steps would have come back
    EXPECT_EQ(player->volume(), 0.25f);
}

TEST_F(AUOutputControllerTest, EightPlayersAtOnceAndIndexesOutOfRangeDoNothing) {
    const QString path = fixture("tone.wav", 48000, sine(440, 48000, 0.1f));
    auto output = makeOutput();
    for (int i = 0; i < 8; ++i) {
        auto player = output->firstAvailableSoundPlayer();
        ASSERT_TRUE(player);
        EXPECT_EQ(player->index(), static_cast<quint64>(i));
        ASSERT_EQ(output->openAudioFileAtURL(path, i), 0);
        ASSERT_EQ(output->startPlaybackForPlayerAtIndex(i, 0.0), 0);
    }
    EXPECT_EQ(output->firstAvailableSoundPlayer(), nullptr);
    EXPECT_TRUE(output->isPlaying());
    EXPECT_EQ(output->soundPlayerAtIndex(8), nullptr);
    EXPECT_EQ(output->openAudioFileAtURL(path, 8), kAudioParamError);
    output->stopPlaybackForPlayerAtIndex(8);
    output->fadeFromLevel(0, 1, 1, 8, false);
    output->setPlaybackInstance(nullptr, 8);
    EXPECT_EQ(output->openAudioFileAtURL(mDir.filePath("missing.wav"), 0), kAudioFileNotFoundError);

    // A second prepare starts over: eight fresh players, not sixteen.
    output->stop();
    output->setOutputDevice(mDevices->outputDeviceWithUniqueID(kOut));
    ASSERT_EQ(output->prepare(), 0);
    EXPECT_EQ(output->soundPlayers().size(), 8u);
    EXPECT_FALSE(output->isPlaying());
}

TEST_F(AUOutputControllerTest, AFailedPrepareLeavesNoGraphAndNoPlayers) {
    auto output = std::make_unique<AUOutputController>();
    output->setOutputDevice(mDevices->outputDeviceWithUniqueID(kOut));
    AudioFaultInjector::failNext("AddNode:Mixer", -10860);
    EXPECT_EQ(output->prepare(), -10860);
    EXPECT_FALSE(output->hasGraph());
    EXPECT_TRUE(output->soundPlayers().empty());
    EXPECT_EQ(output->firstAvailableSoundPlayer(), nullptr);
    EXPECT_NE(output->start(), 0);
    output->stop();
    ASSERT_EQ(output->prepare(), 0);
    EXPECT_EQ(output->soundPlayers().size(), 8u);
    // After prepare the microphone level is 0 and said so.
    EXPECT_EQ(output->microphoneVolume(), 0.0f);
}

// The mix's left and right go to the device channels their tags name; a tag past the device's channels
// drops its side, and the other side still goes where its tag says, every other channel silent.
TEST_F(AUOutputControllerTest, EachSideOfTheMixGoesToItsTaggedChannelAndATagPastTheDeviceDropsItsSide) {
    const auto ramp = stereoRamp(1009);
    const QString path = fixture("ramp.wav", 48000, ramp);
    const struct {
        quint32 left, right;
        int sideOnChannel[4]; // -1 silent, else the file's channel heard there
    } cases[] = {
        {3, 4, {-1, -1, -1, 0}},
        {4, 1, {-1, 1, -1, -1}},
        {1, 0, {1, 0, -1, -1}},
        {4, 7, {-1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        auto output = std::make_unique<AUOutputController>();
        output->setOutputDevice(mDevices->outputDeviceWithUniqueID(kOut));
        output->setOutputLeftChannel(c.left, c.right);
        output->enableCompressorAudioUnit(false);
        ASSERT_EQ(output->prepare(), 0) << c.left << " " << c.right;
        ASSERT_EQ(output->start(), 0);
        ASSERT_EQ(output->openAudioFileAtURL(path, 0), 0);
        output->setSoundPlayerVolume(0.5f, 0);
        pump(*output, 256); // a level change glides over one cycle
        backend().clearCapture(kOut);
        ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
        pump(*output, 2048);
        const auto out = backend().capture(kOut);
        ASSERT_EQ(out.size(), 4u);
        for (int channel = 0; channel < 4; ++channel) {
            const int side = c.sideOnChannel[channel];
            for (int i = 0; i < 2048; ++i)
                ASSERT_FLOAT_EQ(out[channel][i], side < 0 ? 0.0f : 0.5f * ramp(side, i))
                    << "tags " << c.left << " " << c.right << ", channel " << channel << ", frame " << i;
        }
    }
}

TEST_F(AUOutputControllerTest, MicrophoneIsHeardAtItsLevelAndAgainAfterDriftBothWays) {
    backend().setInputGenerator(kMic, [](double t, uint32_t frames, float* const* ch, uint32_t count) {
        for (uint32_t c = 0; c < count; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                ch[c][i] = 0.4f * static_cast<float>(std::sin(2.0 * kPi * 1000.0 * (t + i) / 48000.0));
    });
    QVariantMap posted;
    auto token = NotificationCenter::defaultCenter().addObserver(
        AUOutputController::MicrophoneVolumeDidChangeNotification, nullptr,
        [&](const Notification& n) { posted = n.object.toMap(); });
    auto output = makeOutput(true);
    EXPECT_EQ(posted.value("Volume").toFloat(), 0.0f);
    EXPECT_EQ(posted.value("OutputUniqueID").toString(), output->uniqueID());
    output->setMicrophoneInputLeftChannel(0, 1);
    output->setMicrophoneVolume(0.5f);
    EXPECT_EQ(output->microphoneVolume(), 0.5f);
    const double expected = 0.4 * 0.5 / std::sqrt(2.0);
    // Input and output advance at the given speeds, 96 output frames at a time.
    const auto run = [&](int inputPer96, int cycles) {
        backend().clearCapture(kOut);
        for (int i = 0; i < cycles; ++i) {
            backend().pumpInput(kMic, inputPer96);
            backend().pump(kOut, 96);
        }
        const auto out = backend().capture(kOut);
        return rms(out[2].data() + out[2].size() - 4800, 4800);
    };
    EXPECT_NEAR(run(96, 1000), expected, 0.01);
    run(192, 200); // the microphone's clock runs fast: the reader falls behind
    EXPECT_NEAR(run(96, 1000), expected, 0.01);
    run(48, 200); // and slow: the reader runs ahead
    EXPECT_NEAR(run(96, 1000), expected, 0.01);
}

TEST_F(AUOutputControllerTest, StreamingOutputMakesItsStreamerAndStopAlwaysStopsIt) {
    auto output = std::make_unique<AUOutputController>();
    output->setOutputDevice(mDevices->outputDeviceWithUniqueID(kOut));
    output->setStreamingEnabled(true);
    output->setServerAdress("127.0.0.1");
    output->setStreamPort(9); // nothing listens: the streamer keeps trying in the background
    output->setStationName("Night Shift");
    output->enableCompressorAudioUnit(false);
    ASSERT_EQ(output->prepare(), 0);
    ASSERT_EQ(output->start(), 0);
    ASSERT_NE(output->streamer(), nullptr);
    EXPECT_EQ(output->streamer()->stationName(), "Night Shift");
    EXPECT_LE(output->streamer()->sourceFormat().channelsPerFrame, 2u);
    EXPECT_EQ(output->streamer()->sourceFormat().sampleRate, 48000.0); // the mix's rate, the device's
    pump(*output, 1024); // the mix is handed over without a server

    // Moving to a device of another rate builds the graph and the streamer again at that rate.
    backend().addDevice({"Virtual:Desk44", "Desk 44", 0, 2, 44100, 256, false});
    mDevices->inventoryDevices();
    output->setOutputVolume(0.5f);
    output->setOutputDevice(mDevices->outputDeviceWithUniqueID("Virtual:Desk44"));
    EXPECT_TRUE(output->isRunning());
    EXPECT_EQ(output->soundPlayers().size(), 8u);
    ASSERT_NE(output->streamer(), nullptr);
    EXPECT_EQ(output->streamer()->sourceFormat().sampleRate, 44100.0);
    const auto played = playTone441(*output, "Virtual:Desk44");
    EXPECT_NEAR(risingCrossings(played[0]), 44, 1); // 441 Hz for a tenth of a second, at the new rate
    // The master level is kept (past the first cycle, over which a new mixer glides to it).
    EXPECT_NEAR(maxAbs(played[0].data() + 256, played[0].size() - 256), 0.25f, 0.01f);
    output->stop();
    EXPECT_FALSE(output->isRunning());
    EXPECT_FALSE(output->hasGraph());
    ASSERT_NE(output->streamer(), nullptr); // kept until the next start
    EXPECT_FALSE(output->streamer()->isStreamingAudioPackets());
    output->stop();                             // not running: still tells the streamer to stop
    EXPECT_EQ(output->outputDevice(), nullptr); // devices must be set again before the next prepare
    output.reset();
    backend().removeDevice("Virtual:Desk44");
}

// A device that opens at another rate than it offers (the nearest it has): the output runs at the rate it
// really opened, so that a tone keeps its pitch.
TEST_F(AUOutputControllerTest, ADeviceThatOpensAtAnotherRatePlaysAtTheRateItOpened) {
    backend().addDevice({"Virtual:Nearest", "Nearest", 0, 2, 48000, 256, false, 44100});
    mDevices->inventoryDevices();
    auto output = std::make_unique<AUOutputController>();
    output->setOutputDevice(mDevices->outputDeviceWithUniqueID("Virtual:Nearest"));
    ASSERT_EQ(output->prepare(), 0);
    ASSERT_EQ(output->start(), 0);
    EXPECT_NEAR(risingCrossings(playTone441(*output, "Virtual:Nearest")[0]), 44, 1); // a tenth of a second
    output.reset();
    backend().removeDevice("Virtual:Nearest");
}

// An output removed or applied again while eight clips fade: each fade is ended before the graph and the
// players go, so no fade step reaches a freed unit (ThreadSanitizer and the address sanitizer see it).
TEST_F(AUOutputControllerTest, StopWhileEightClipsFadeEndsTheFadesFirst) {
    const QString path = fixture("tone.wav", 48000, sine(440, 48000, 0.1f));
    auto output = makeOutput();
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(output->openAudioFileAtURL(path, i), 0);
            ASSERT_EQ(output->startPlaybackForPlayerAtIndex(i, 0.0), 0);
            output->fadeFromLevel(1.0f, 0.0f, 30.0f, i, i % 2 == 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // every fade is stepping
        for (const auto& player : output->soundPlayers())
            EXPECT_TRUE(player->fadeThread() && player->fadeThread()->isExecuting());
        const auto players = output->soundPlayers();
        output->stop();
        for (const auto& player : players)
            EXPECT_FALSE(player->fadeThread()->isExecuting());
        if (round % 2) { // removed: the output goes with the players still held by the windows
            output.reset();
            output = makeOutput();
        } else { // applied again
            output->setOutputDevice(mDevices->outputDeviceWithUniqueID(kOut));
            output->setOutputLeftChannel(2, 3);
            ASSERT_EQ(output->prepare(), 0);
            ASSERT_EQ(output->start(), 0);
        }
        QCoreApplication::processEvents(); // the ended fades' last reports
        // The output plays again, at the level it is given: no ended fade reaches its new players.
        ASSERT_EQ(output->openAudioFileAtURL(path, 0), 0);
        output->setSoundPlayerVolume(1.0f, 0);
        ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
        EXPECT_NEAR(heardOnDesk(*output), 0.1 / std::sqrt(2.0), 0.005) << "round " << round;
        output->stopPlaybackForPlayerAtIndex(0);
    }
}

// A device that fails beyond recovery: the output says so in the log and no longer counts as running, so
// that a start really starts it; when the device list shows the device back, the output starts on it again
// at once with silence, the clip held, and counts as back (and says so, and plays the clip on) once the
// device has taken a second.
TEST_F(AUOutputControllerTest, AFailedDeviceIsReportedAndTheOutputStartsAgainWhenItIsBack) {
    QStringList log;
    SystemLog::setHookForTesting([&](const QString& line) { log << line; });
    const QString path = fixture("tone.wav", 48000 * 4, sine(440, 48000, 0.3f));
    auto output = makeOutput();
    output->setName("Studio");
    ASSERT_EQ(output->openAudioFileAtURL(path, 0), 0);
    ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
    const auto heard = [&] { return heardOnDesk(*output); };
    EXPECT_GT(heard(), 0.1);

    AudioFaultInjector::failNext("DeviceIO:Output", -5); // an I/O error that recovery cannot get past
    heard();
    ASSERT_TRUE(waitFor([&] { return output->outputDeviceHasFailed(); }));
    EXPECT_FALSE(output->isRunning());
    ASSERT_FALSE(log.filter("\"Desk\" stopped (-5)").isEmpty()) << log.join('\n').toStdString();

    // Unplugged and plugged in again, as the device inventory sees it.
    backend().removeDevice(kOut);
    mDevices->inventoryDevices();
    EXPECT_FALSE(output->isRunning());
    backend().addDevice({kOut, "Desk", 0, 4, 48000, 256, false});
    mDevices->inventoryDevices();
    // The removal's failure reaches the output in its own time: its second count starts on the new stream.
    ASSERT_TRUE(waitFor([&] { return backend().openStreamCount(kOut) > 0; }));
    const double heldAt = output->soundPlayerAtIndex(0)->currentPositionInSeconds();
    EXPECT_EQ(heard(), 0.0);
    EXPECT_FALSE(output->isRunning());
    pump(*output, 48000 - 2048 - 256);
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.filter("\"Desk\" is back").isEmpty()) << "after less than a second";
    EXPECT_FALSE(output->isRunning());
    EXPECT_EQ(output->soundPlayerAtIndex(0)->currentPositionInSeconds(), heldAt);
    // The unplugged device's failure may reach the main loop only after it was plugged in again: its trial
    // then starts with that word, a few cycles into this pumping.
    ASSERT_TRUE(waitFor([&] {
        pump(*output, 256);
        return output->isRunning();
    }));
    EXPECT_FALSE(output->outputDeviceHasFailed());
    EXPECT_GT(heard(), 0.1);
    EXPECT_EQ(log.filter("\"Desk\" is back").size(), 1);
    EXPECT_EQ(log.filter("\"Desk\" stopped").size(), 1);
    SystemLog::setHookForTesting({});
}

// A device that fails but stays listed (a sound server restarting behind "System Default", a passing I/O
// error): the output is not running meanwhile and starts again on its own a few seconds later.
TEST_F(AUOutputControllerTest, AFailedDeviceThatStaysListedStartsAgainOnItsOwn) {
    const QString path = fixture("tone.wav", 48000 * 20, sine(440, 48000, 0.3f));
    auto output = makeOutput();
    ASSERT_EQ(output->openAudioFileAtURL(path, 0), 0);
    ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
    const auto heard = [&] { return heardOnDesk(*output); };
    ASSERT_GT(heard(), 0.1);
    AudioFaultInjector::failNext("DeviceIO:Output", -5);
    heard();
    ASSERT_TRUE(waitFor([&] { return output->outputDeviceHasFailed(); }));
    EXPECT_FALSE(output->isRunning());
    EXPECT_EQ(heard(), 0.0);
    // Started again by the schedule, it counts as running once it has played a second.
    ASSERT_TRUE(waitFor(
        [&] {
            pump(*output, 1024);
            return output->isRunning();
        },
        (AUOutputController::kRestartIntervalSeconds + 10) * 1000)); // pumping a second may be slow
    EXPECT_FALSE(output->outputDeviceHasFailed());
    EXPECT_TRUE(output->soundPlayerAtIndex(0)->isPlaying());
    EXPECT_GT(heard(), 0.1);
}

// A device that opens and fails on its first write, as a sound server restarting behind "System Default"
// does for minutes: no "is back" while it never plays a second, the attempts slow down after a while instead
// of going on at their first pace, and they never stop while the device is listed: once it is mended it comes
// back by itself, with no change of the device list.
TEST_F(AUOutputControllerTest, ADeviceThatFailsOnItsFirstWriteIsTriedForAsLongAsItIsListed) {
    QStringList log;
    SystemLog::setHookForTesting([&](const QString& line) { log << line; });
    DeviceRestarter::setIntervalForTesting(std::chrono::milliseconds(20));
    const QString path = fixture("tone.wav", 48000 * 20, sine(440, 48000, 0.3f));
    auto output = makeOutput();
    DeviceRestarter::setIntervalForTesting(std::chrono::seconds(AUOutputController::kRestartIntervalSeconds));
    ASSERT_EQ(output->openAudioFileAtURL(path, 0), 0);
    ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
    AudioFaultInjector::failNext("DeviceIO:Output", -5, 1000000);
    const auto since = std::chrono::steady_clock::now();
    const auto slowedDown = [&] { return !log.filter("it is tried again every 30 s").isEmpty(); };
    ASSERT_TRUE(waitFor(
        [&] {
            backend().pump(kOut, 256);
            return slowedDown();
        },
        20000))
        << log.join('\n').toStdString();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    EXPECT_GE(seconds, (AUOutputController::kRestartAttempts - 1) * 0.02); // every attempt, 20 ms apart
    EXPECT_EQ(log.filter("\"Desk\" stopped (-5)").size(), 1);
    EXPECT_TRUE(log.filter("\"Desk\" is back").isEmpty()) << log.join('\n').toStdString();
    EXPECT_TRUE(output->outputDeviceHasFailed());

    // Mended, with the device list as it was: the next attempt of the slow pace (200 ms here) brings it back.
    AudioFaultInjector::clear();
    ASSERT_TRUE(waitFor(
        [&] {
            pump(*output, 1024);
            return output->isRunning();
        },
        10000));
    EXPECT_GT(heardOnDesk(*output), 0.1);
    EXPECT_EQ(log.filter("\"Desk\" is back").size(), 1);
    SystemLog::setHookForTesting({});
}

// A microphone whose device fails (an I/O error, the sound server restarting behind "System Default"): the
// output plays on, the log and the output monitor say that the microphone stopped, and the microphone is
// heard again after the next attempt of the output's schedule, or at once when the device list changes.
TEST_F(AUOutputControllerTest, AFailedMicrophoneIsReportedShownAndStartsAgain) {
    QStringList log;
    SystemLog::setHookForTesting([&](const QString& line) { log << line; });
    const auto tone = [](double t, uint32_t frames, float* const* ch, uint32_t count) {
        for (uint32_t c = 0; c < count; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                ch[c][i] = 0.4f * static_cast<float>(std::sin(2.0 * kPi * 1000.0 * (t + i) / 48000.0));
    };
    backend().setInputGenerator(kMic, tone);
    for (const bool bySchedule : {true, false}) {
        SCOPED_TRACE(bySchedule ? "started again by the schedule" : "started again by a device change");
        log.clear();
        DeviceRestarter::setIntervalForTesting(bySchedule ? std::chrono::milliseconds(300)
                                                          : std::chrono::milliseconds(3600 * 1000));
        std::shared_ptr<AUOutputController> output = makeOutput(true);
        DeviceRestarter::setIntervalForTesting(
            std::chrono::seconds(AUOutputController::kRestartIntervalSeconds));
        output->setName("Studio");
        output->setMicrophoneInputLeftChannel(0, 1);
        output->setMicrophoneVolume(1.0f);
        OutputMonitoringView strip(output);
        strip.updateInterface();
        // A tenth of a second of the microphone through the output.
        const auto heardMicrophone = [&] {
            backend().clearCapture(kOut);
            for (int i = 0; i < 50; ++i) {
                backend().pumpInput(kMic, 96);
                backend().pump(kOut, 96);
            }
            QCoreApplication::processEvents();
            const auto out = backend().capture(kOut);
            return rms(out[2].data() + out[2].size() - 2400, 2400);
        };
        ASSERT_GT(heardMicrophone(), 0.2);
        EXPECT_TRUE(strip.microphoneStateField()->isHidden());

        // Down until mended; the first attempt, at once, finds it still down.
        AudioFaultInjector::failNext("DeviceIO:Input", -5, 1000000);
        heardMicrophone();
        ASSERT_TRUE(waitFor([&] { return output->microphoneDeviceHasFailed(); }));
        EXPECT_TRUE(output->isRunning()); // the output plays on without it
        EXPECT_EQ(log.filter("Output \"Studio\": its microphone \"Mic\" stopped (-5)").size(), 1)
            << log.join('\n').toStdString();
        EXPECT_FALSE(strip.microphoneStateField()->isHidden());
        EXPECT_TRUE(strip.runningStateField()->isHidden());
        EXPECT_LT(heardMicrophone(), 0.01);

        AudioFaultInjector::clear();
        if (!bySchedule) {
            backend().removeDevice(kMic);
            mDevices->inventoryDevices();
            EXPECT_LT(heardMicrophone(), 0.01);
            backend().addDevice({kMic, "Mic", 2, 0, 48000, 96, false});
            backend().setInputGenerator(kMic, tone);
            mDevices->inventoryDevices();
        }
        ASSERT_TRUE(waitFor([&] { return heardMicrophone() > 0.2; }, 2000));
        // Back once it has given a second.
        EXPECT_TRUE(output->microphoneDeviceHasFailed());
        ASSERT_TRUE(waitFor(
            [&] {
                heardMicrophone();
                return !output->microphoneDeviceHasFailed();
            },
            10000));
        EXPECT_EQ(log.filter("Output \"Studio\": its microphone \"Mic\" is back").size(), 1);
        EXPECT_TRUE(strip.microphoneStateField()->isHidden());
        EXPECT_GT(heardMicrophone(), 0.2);
        output->stop();
    }
    SystemLog::setHookForTesting({});
}

// A microphone that comes back after its device stopped (an I/O error, then a pause of its input of up to a
// second) is heard again clean, 20 times over: it fades in over a few milliseconds, and from there its tone
// goes on without a gap and without a jump of phase, whichever of the two devices' cycles comes first.
TEST_F(AUOutputControllerTest, AMicrophoneComesBackWithAShortFadeInAndNoGapOrPhaseJump) {
    constexpr float kAmplitude = 0.4f;
    // 1 kHz: each 96-frame block holds two whole periods, so that every block has the same phase.
    backend().setInputGenerator(kMic, [](double t, uint32_t frames, float* const* ch, uint32_t count) {
        for (uint32_t c = 0; c < count; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                ch[c][i] = kAmplitude * static_cast<float>(std::sin(2.0 * kPi * 1000.0 * (t + i) / 48000.0));
    });
    auto output = makeOutput(true);
    output->setMicrophoneInputLeftChannel(0, 1);
    output->setMicrophoneVolume(1.0f);
    std::mt19937 random(7);
    // One cycle of the output, and of the input when it gives audio, in either order, as two threads do.
    const auto cycle = [&](bool input) {
        const bool inputFirst = random() % 2 == 0;
        if (input && inputFirst)
            backend().pumpInput(kMic, 96);
        backend().pump(kOut, 96);
        if (input && !inputFirst)
            backend().pumpInput(kMic, 96);
    };
    const auto phaseOf = [](const float* x) {
        double s = 0, c = 0;
        for (int i = 0; i < 96; ++i) {
            s += x[i] * std::sin(2.0 * kPi * i / 48.0);
            c += x[i] * std::cos(2.0 * kPi * i / 48.0);
        }
        return std::atan2(c, s);
    };
    for (int i = 0; i < 200; ++i)
        cycle(true);
    int gaps = 0, jumps = 0, abrupt = 0, silent = 0;
    // Cycles of 2 ms without input: the frames stored before the failure play out in the first few.
    const int pauses[] = {10, 50, 300, 500};
    for (int r = 0; r < 20; ++r) {
        SCOPED_TRACE(testing::Message() << "return " << r);
        AudioFaultInjector::failNext("DeviceIO:Input", -5);
        backend().pumpInput(kMic, 96);
        ASSERT_TRUE(waitFor([&] {
            cycle(false);
            return output->microphoneDeviceHasFailed();
        }));
        for (int i = 0; i < pauses[r % 4]; ++i)
            cycle(false);
        QCoreApplication::processEvents();
        backend().clearCapture(kOut);
        for (int i = 0; i < 200; ++i) {
            cycle(true);
            if (i % 10 == 0)
                QCoreApplication::processEvents();
        }
        const std::vector<float> heard = backend().capture(kOut)[2];
        // Back, once it has given a second, before it fails again.
        ASSERT_TRUE(waitFor([&] {
            for (int i = 0; i < 50; ++i)
                cycle(true);
            return !output->microphoneDeviceHasFailed();
        }));
        size_t onset = 0;
        while (onset < heard.size() && std::abs(heard[onset]) < 1e-4f)
            ++onset;
        if (onset + 2000 > heard.size()) {
            ++silent;
            continue;
        }
        float first = 0;
        for (size_t i = onset; i < onset + 24; ++i)
            first = std::max(first, std::abs(heard[i]));
        abrupt += first > 0.2f * kAmplitude;
        // Whole blocks once it has faded in: each at the tone's level, each at the phase of the one before.
        double previous = std::nan("");
        for (size_t at = (onset / 96 + 7) * 96; at + 96 <= heard.size(); at += 96) {
            if (rms(heard.data() + at, 96) < 0.5 * kAmplitude / std::sqrt(2.0)) {
                ++gaps;
                previous = std::nan("");
                continue;
            }
            const double phase = phaseOf(heard.data() + at);
            const double step = std::remainder(phase - previous, 2 * kPi);
            jumps += std::abs(step) > 0.05;
            previous = phase;
        }
    }
    std::printf("20 microphone returns: %d silent, %d abrupt onsets, %d blocks of 2 ms missing, %d phase "
                "jumps\n",
                silent, abrupt, gaps, jumps);
    EXPECT_EQ(silent, 0);
    EXPECT_EQ(abrupt, 0);
    EXPECT_EQ(gaps, 0);
    EXPECT_EQ(jumps, 0);
}

// While the output's device is down the stream goes on, with silence: the server keeps its source and
// listeners, and no stream line is written as long as the connection holds.
TEST_F(AUOutputControllerTest, ADeviceFailureKeepsTheStreamGoingWithSilence) {
    using namespace std::chrono_literals;
    std::mutex logLock;
    QStringList log;
    SystemLog::setHookForTesting([&](const QString& line) {
        std::lock_guard lock(logLock);
        log << line;
    });
    const auto logged = [&](const QString& text) {
        std::lock_guard lock(logLock);
        return log.filter(text).size();
    };
    const std::uint16_t base = freePortPair();
    ASSERT_NE(base, 0);
    AcceptingShoutcastServer server(base);
    ASSERT_TRUE(server.isListening());
    const QString clocked = "Virtual:Clocked";
    backend().addDevice({clocked, "Clocked", 0, 2, 48000, 256, true});
    mDevices->inventoryDevices();
    DeviceRestarter::setIntervalForTesting(3600s);
    auto output = std::make_unique<AUOutputController>();
    DeviceRestarter::setIntervalForTesting(std::chrono::seconds(AUOutputController::kRestartIntervalSeconds));
    output->setOutputDevice(mDevices->outputDeviceWithUniqueID(clocked));
    output->setStreamingEnabled(true);
    output->setServerAdress("127.0.0.1");
    output->setStreamPort(base);
    output->setPassword("secret");
    output->enableCompressorAudioUnit(false);
    ASSERT_EQ(output->prepare(), 0);
    ASSERT_EQ(output->start(), 0);
    const auto received = [&] { return server.received(); };
    ASSERT_TRUE(waitFor([&] { return logged("Started Streaming Audio to Server") == 1; }, 20000));

    AudioFaultInjector::failNext("DeviceIO:Output", -5);
    ASSERT_TRUE(waitFor([&] { return output->outputDeviceHasFailed(); }));
    waitFor([] { return false; }, 500);
    const qsizetype before = received();
    waitFor([] { return false; }, 2500); // more than the second after which the stream would count as stopped
    // 96 kbit/s for 2.5 s, less what the encoder holds back.
    EXPECT_GT(received() - before, 96000 / 8 * 2);
    EXPECT_EQ(logged("Stopped Streaming Audio to Server"), 0);
    EXPECT_EQ(logged("Closing Connection"), 0);
    EXPECT_EQ(server.source.connections().size(), 1u);
    EXPECT_TRUE(output->streamer()->isStreamingAudioPackets());
    output.reset();
    SystemLog::setHookForTesting({});
    backend().removeDevice(clocked);
}

// An output whose device stream cannot start fails its start and says so: it is not running and its strip
// shows it; once the device can start, the next start plays.
TEST_F(AUOutputControllerTest, AnOutputWhoseStreamCannotStartFailsItsStartAndShowsIt) {
    const QString clocked = "Virtual:Clocked";
    backend().addDevice({clocked, "Clocked", 0, 2, 48000, 256, true});
    mDevices->inventoryDevices();
    auto output = std::make_shared<AUOutputController>();
    output->setOutputDevice(mDevices->outputDeviceWithUniqueID(clocked));
    output->enableCompressorAudioUnit(false);
    ASSERT_EQ(output->prepare(), 0);
    OutputMonitoringView strip(output);
    AudioFaultInjector::failNext("DeviceStart", kAudioDeviceUnavailableError);
    EXPECT_EQ(output->start(), kAudioDeviceUnavailableError);
    EXPECT_FALSE(output->isRunning());
    strip.updateInterface();
    EXPECT_FALSE(strip.runningStateField()->isHidden());

    ASSERT_EQ(output->start(), 0);
    const QString path = fixture("short.wav", 4800, sine(440, 48000, 0.3f));
    ASSERT_EQ(output->openAudioFileAtURL(path, 0), 0);
    ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
    EXPECT_TRUE(waitFor([&] { return !output->soundPlayerAtIndex(0)->isPlaying(); }, 10000));
    strip.updateInterface();
    EXPECT_TRUE(strip.runningStateField()->isHidden());
    output->stop();
    backend().removeDevice(clocked);
}

// A start that fails (Preferences > Apply while the device is down, a microphone the device refuses) leaves
// the output to its restarters as a failure while playing would: the output's stream logs in and carries
// silence meanwhile, an output whose microphone does not start plays without it, and each device comes in
// by itself once it can, with no second start.
TEST_F(AUOutputControllerTest, AStartThatFailsIsInTheRestartersHandsAndItsStreamGoesOn) {
    using namespace std::chrono_literals;
    const std::uint16_t base = freePortPair();
    ASSERT_NE(base, 0);
    AcceptingShoutcastServer server(base);
    ASSERT_TRUE(server.isListening());
    const auto received = [&] { return server.received(); };
    const QString tone = fixture("tone.wav", 48000 * 20, sine(440, 48000, 0.3f));
    const struct {
        const char* name;
        const char* fault;
    } cases[] = {{"the output device", "Start:DeviceOutput"}, {"the microphone", "Start:DeviceInput"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRestarter::setIntervalForTesting(300ms);
        auto output = std::make_unique<AUOutputController>();
        DeviceRestarter::setIntervalForTesting(
            std::chrono::seconds(AUOutputController::kRestartIntervalSeconds));
        output->setOutputDevice(mDevices->outputDeviceWithUniqueID(kOut));
        output->setMicrophoneInputDevice(mDevices->inputDeviceWithUniqueID(kMic));
        output->setOutputLeftChannel(2, 3);
        output->enableCompressorAudioUnit(false);
        output->setStreamingEnabled(true);
        output->setServerAdress("127.0.0.1");
        output->setStreamPort(base);
        output->setPassword("secret");
        ASSERT_EQ(output->prepare(), 0);
        // Refused for a second and a half, as a device that is still down.
        AudioFaultInjector::failNext(c.fault, kAudioDeviceUnavailableError, 5);
        const bool outputFails = std::string(c.fault).ends_with("Output");
        EXPECT_EQ(output->start(), outputFails ? kAudioDeviceUnavailableError : 0);
        EXPECT_EQ(output->isRunning(), !outputFails);
        EXPECT_TRUE(outputFails ? output->outputDeviceHasFailed() : output->microphoneDeviceHasFailed());
        ASSERT_TRUE(waitFor([&] { return output->streamer()->isReadyToStream(); }, 10000));
        ASSERT_EQ(output->openAudioFileAtURL(tone, 0), 0);
        ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
        if (outputFails) {
            // The stream has its listeners' silence while the device is down.
            waitFor([] { return false; }, 500);
            const qsizetype before = received();
            waitFor([] { return false; }, 2000);
            EXPECT_GT(received() - before, 96000 / 8);
        }
        ASSERT_TRUE(waitFor(
            [&] {
                backend().pumpInput(kMic, 1024);
                pump(*output, 1024);
                return output->isRunning() && !output->outputDeviceHasFailed() &&
                       !output->microphoneDeviceHasFailed();
            },
            10000));
        EXPECT_GT(heardOnDesk(*output), 0.1);
        AudioFaultInjector::clear();
        output.reset();
    }
}

// Generated sequences of what a station does to a streaming output: Applies of the settings (the same ones,
// another device of another rate and channels, another station name or bit rate), a device that goes down
// and is mended, the output moved to another device while it plays. Checked against the rule that the
// stream logs in again only when its own settings change: each connection a listener would hear is one
// unbroken AAC stream that keeps real time, silence and device outages included.
TEST_F(AUOutputControllerTest, GeneratedAppliesStartTheStreamAfreshOnlyWhenItsSettingsChange) {
    using namespace std::chrono_literals;
    using clock = std::chrono::steady_clock;
    const std::uint16_t base = freePortPair();
    ASSERT_NE(base, 0);
    AcceptingShoutcastServer server(base);
    ASSERT_TRUE(server.isListening());
    const struct Device {
        const char* uniqueID;
        int channels;
        double rate;
    } kDevices[] = {{"Virtual:Gen48", 2, 48000}, {"Virtual:Gen44", 4, 44100}, {"Virtual:Gen96", 2, 96000}};
    for (const Device& device : kDevices)
        backend().addDevice(
            {device.uniqueID, device.uniqueID, 0, quint32(device.channels), device.rate, 256, true});
    mDevices->inventoryDevices();
    const QString tone = fixture("tone.wav", 48000 * 60, sine(440, 48000, 0.3f));
    int moves = 0, afresh = 0;
    for (const unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        const auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
        DeviceRestarter::setIntervalForTesting(200ms);
        auto output = std::make_unique<AUOutputController>();
        DeviceRestarter::setIntervalForTesting(
            std::chrono::seconds(AUOutputController::kRestartIntervalSeconds));
        QString station = QStringLiteral("Station 0");
        quint64 bitRate = 96000;
        const Device* device = &kDevices[0];
        quint32 left = 0;
        bool down = false;
        const auto configure = [&] {
            output->setOutputDevice(mDevices->outputDeviceWithUniqueID(device->uniqueID));
            output->setOutputLeftChannel(left, left + 1);
            output->enableCompressorAudioUnit(false);
            output->setStreamingEnabled(true);
            output->setServerAdress("127.0.0.1");
            output->setStreamPort(base);
            output->setPassword("secret");
            output->setStationName(station);
            output->setStreamingBitRate(bitRate);
            EXPECT_EQ(output->prepare(), 0);
            output->start();
            EXPECT_EQ(output->openAudioFileAtURL(tone, 0), 0);
            EXPECT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
        };
        const std::size_t first = server.source.connections().size();
        std::size_t expected = first + 1;
        std::vector<quint64> rates{bitRate}; // of each connection of this sequence
        // Of each connection: a stream takes a new encoder at each change of its device's format.
        std::vector<int> encoders{1};
        configure();
        ASSERT_TRUE(waitFor([&] { return server.source.connections().size() == expected; }, 10000));
        for (int step = 0; step < 20; ++step, ++moves) {
            const int move = pick(10);
            const Device* const before = device;
            if (move < 4) { // Apply: maybe another device and channels, maybe another station or bit rate
                device = &kDevices[pick(3)];
                left = device->channels > 2 ? 2 * quint32(pick(device->channels / 2)) : 0;
                const int change = pick(6);
                if (change == 0)
                    station = QStringLiteral("Station %1").arg(step);
                else if (change == 1)
                    bitRate = bitRate == 96000 ? 128000 : 96000;
                if (change < 2) {
                    ++expected;
                    ++afresh;
                    rates.push_back(bitRate);
                    encoders.push_back(0);
                }
                output->stopPlaybackForPlayerAtIndex(0);
                output->stopKeepingStream();
                configure();
            } else if (move < 6) { // the output moved to another device while it plays
                device = &kDevices[pick(3)];
                left = 0;
                output->setOutputLeftChannel(0, 1);
                output->setOutputDevice(mDevices->outputDeviceWithUniqueID(device->uniqueID));
            } else if (move == 6 && !down) {
                AudioFaultInjector::failNext("DeviceIO:Output", -5, 1000000);
                down = true;
            } else if (move == 7 && down) {
                AudioFaultInjector::clear();
                down = false;
            }
            encoders.back() += device != before || encoders.back() == 0;
            waitFor([] { return false; }, 100 + 100 * pick(4));
            ASSERT_TRUE(waitFor([&] { return server.source.connections().size() >= expected; }, 10000))
                << "step " << step << ": the stream did not log in again";
            EXPECT_EQ(server.source.connections().size(), expected) << "step " << step << ": logged in again";
        }
        AudioFaultInjector::clear();
        waitFor([] { return false; }, 1000);
        const auto endedAt = clock::now();
        output.reset();
        const auto connections = server.source.connections();
        ASSERT_EQ(connections.size(), expected);
        for (std::size_t i = first; i < connections.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "connection " << i - first);
            const auto until = i + 1 < connections.size() ? connections[i + 1].acceptedAt : endedAt;
            const double lasted = std::chrono::duration<double>(until - connections[i].acceptedAt).count();
            const ADTSScan scan = scanADTSFrames(connections[i].received);
            EXPECT_TRUE(scan.chained);
            const double streamed = double(scan.frames) * 1024 / 44100;
            // Less the login and the encoder's first packets.
            EXPECT_GT(streamed, lasted - 1.0) << "of " << lasted << " s";
            EXPECT_LT(streamed, lasted + 0.5) << "of " << lasted << " s";
            const double bytes = double(connections[i].received.size() - qsizetype(scan.firstFrameOffset));
            // At its own bit rate: quiet packets are padded up to it, and loud ones may run ahead of it by
            // the decoder's bit reservoir, once for each encoder, which counts on a short connection.
            const double rate = double(rates[i - first]);
            const double ahead = 6144.0 * 2 * encoders[i - first] / streamed;
            if (streamed > 1.0) {
                EXPECT_GT(bytes * 8 / streamed, rate * 0.9) << "of " << streamed << " s";
                EXPECT_LT(bytes * 8 / streamed, rate * 1.1 + ahead) << "of " << streamed << " s";
            }
        }
    }
    std::printf("%d moves, %d of them starting the stream afresh\n", moves, afresh);
    for (const Device& device : kDevices)
        backend().removeDevice(device.uniqueID);
}
