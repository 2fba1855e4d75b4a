#include "AudioFixtures.h"
#include "PlaybackFakes.h"
#include "TestHome.h"

#include "app/core/UserDefaults.h"
#include "audio/AUOutputController.h"
#include "audio/AUSoundPlayer.h"
#include "audio/AudioDevicesController.h"
#include "audio/FadeThread.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "playlist/AUOutputPlaybackAdapter.h"
#include "playlist/PlayerNotificationRouter.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistPlayback.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace platform;
using namespace audiofixtures;

namespace {
constexpr const char* kOut = "Virtual:PlaylistNull";

VirtualAudioBackend& backend() {
    return AudioSystem::shared().virtualBackend();
}
} // namespace

// Three generated files chained on a real output graph: each hands over at its end, the level reaches the
// device, and the as-run log holds the start and stop lines in play order.
TEST(PlaylistEngine, ThreeFilesPlayAsAChainOnTheOutput) {
    TestHome home;
    UserDefaults::installShared();
    QStringList lines;
    AUSoundPlayer::setAsRunWriterForTesting([&](const QString& line, bool) { lines << line; });
    AudioSystem::shared().setAlsaEnabled(false);
    backend().addDevice({kOut, "Null Output", 0, 2, 48000, 256, false});
    backend().clearCapture(kOut);
    auto devices = std::make_unique<AudioDevicesController>();
    {
        auto output = std::make_shared<AUOutputController>();
        output->setUniqueID("OUT");
        output->setOutputDevice(devices->outputDeviceWithUniqueID(kOut));
        output->setOutputLeftChannel(0, 1);
        output->enableCompressorAudioUnit(false);
        output->enableAutoGainControl(false);
        ASSERT_EQ(output->prepare(), 0);
        ASSERT_EQ(output->start(), 0);
        AUOutputPlaybackAdapter adapter(output);

        QTemporaryDir dir;
        PlaylistDocument document;
        document.setChain(true);
        document.setLoop(false);
        document.setFadeOtherDocuments(false);
        for (int n = 0; n < 3; ++n) {
            const QString path = dir.filePath(QStringLiteral("tone%1.wav").arg(n));
            ASSERT_TRUE(writeWav(path, 48000, 2, 48000 * 3 / 10, sine(1000, 48000, 0.5f), true));
            auto clip = std::make_shared<SoundClip>();
            clip->setMediaFilePath(path);
            clip->setTitle(QStringLiteral("Tone %1").arg(n + 1));
            clip->setValidationStatus(SoundClip::Valid);
            clip->setMediaDurationInSeconds(0.3);
            clip->setVolume(1.0);
            clip->setUseDefaultFadeOut(true);
            clip->setFadeInDuration(0);
            document.insertSoundClip(clip, n);
        }
        document.computeStartTimeCode();
        document.setConfiguredOutputUniqueID("OUT");

        FakePlaybackHost host;
        host.outputs.insert("OUT", &adapter);
        host.prefs.insert("playlistFadeOutMode", "Never");
        FakePlaybackView view;
        PlaylistPlayback playback(&document, &host, &view, NotificationCenter::defaultCenter());
        PlayerNotificationRouter router(&playback, NotificationCenter::defaultCenter());

        ASSERT_TRUE(playback.startClip(document.playlistItems().at(0), -1));
        std::vector<float> rendered;
        for (int block = 0; block < 600 && (view.timer || block < 10); ++block) {
            for (const auto& p : output->soundPlayers())
                for (int i = 0; i < 2000 && p->isPlaying() && !p->audioUnit()->hasDecodedAhead(256); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            backend().pump(kOut, 256);
            QCoreApplication::processEvents();
            playback.positionTimerAction();
        }
        const auto out = backend().capture(kOut);
        ASSERT_GE(out[0].size(), size_t(48000 * 9 / 10));
        // Steady tone inside the first clip: RMS of a 0.5 sine at unity level.
        EXPECT_NEAR(rms(out[0].data() + 4800, 4800), 0.5 / std::sqrt(2.0), 0.02);
        EXPECT_FALSE(view.timer) << "the playlist ended";
        QStringList starts, stops;
        for (const QString& line : lines) {
            if (line.startsWith("CLIP START"))
                starts << line.section('\t', 1, 1);
            if (line.startsWith("CLIP STOP"))
                stops << line.section('\t', 1, 1);
        }
        EXPECT_EQ(starts, (QStringList{"Tone 1", "Tone 2", "Tone 3"}));
        ASSERT_FALSE(stops.isEmpty());
        EXPECT_EQ(stops.last(), "Tone 3");
        EXPECT_TRUE(playback.playbackInstances().isEmpty());
    }
    AUSoundPlayer::setAsRunWriterForTesting({});
    devices.reset();
    backend().removeDevice(kOut);
}

// The duck and the stop fade on the real output: the rendered level drops by the ducking level, comes back
// on unduck, and the stop fade ends in silence with the clip's stop line.
TEST(PlaylistEngine, DuckAndStopFadeShowInTheRenderedSamples) {
    TestHome home;
    UserDefaults::installShared();
    QStringList lines;
    AUSoundPlayer::setAsRunWriterForTesting([&](const QString& line, bool) { lines << line; });
    AudioSystem::shared().setAlsaEnabled(false);
    backend().addDevice({kOut, "Null Output", 0, 2, 48000, 256, false});
    backend().clearCapture(kOut);
    auto devices = std::make_unique<AudioDevicesController>();
    {
        auto output = std::make_shared<AUOutputController>();
        output->setUniqueID("OUT");
        output->setOutputDevice(devices->outputDeviceWithUniqueID(kOut));
        output->setOutputLeftChannel(0, 1);
        output->enableCompressorAudioUnit(false);
        output->enableAutoGainControl(false);
        ASSERT_EQ(output->prepare(), 0);
        ASSERT_EQ(output->start(), 0);
        AUOutputPlaybackAdapter adapter(output);

        QTemporaryDir dir;
        PlaylistDocument document;
        document.setChain(true);
        document.setLoop(false);
        document.setFadeOtherDocuments(false);
        const QString path = dir.filePath("tone.wav");
        ASSERT_TRUE(writeWav(path, 48000, 2, 48000 * 20, sine(1000, 48000, 0.5f), true));
        auto clip = std::make_shared<SoundClip>();
        clip->setMediaFilePath(path);
        clip->setTitle("Tone");
        clip->setValidationStatus(SoundClip::Valid);
        clip->setMediaDurationInSeconds(20);
        clip->setVolume(1.0);
        clip->setFadeInDuration(0);
        document.insertSoundClip(clip, 0);
        document.computeStartTimeCode();
        document.setConfiguredOutputUniqueID("OUT");

        FakePlaybackHost host;
        host.outputs.insert("OUT", &adapter);
        host.prefs.insert("duckingLevel", 0.5);
        host.prefs.insert("duckInDuration", 2.0); // tenths
        host.prefs.insert("duckOutDuration", 2.0);
        host.prefs.insert("playlistStopFadeDuration", 2.0);
        FakePlaybackView view;
        PlaylistPlayback playback(&document, &host, &view, NotificationCenter::defaultCenter());
        PlayerNotificationRouter router(&playback, NotificationCenter::defaultCenter());

        // Renders a tenth of a second and gives the level of its second half.
        const auto renderLevel = [&] {
            const auto captured = backend().capture(kOut);
            const size_t before = captured.empty() ? 0 : captured[0].size();
            for (int block = 0; block < 19; ++block) {
                for (const auto& p : output->soundPlayers())
                    for (int i = 0; i < 2000 && p->isPlaying() && !p->audioUnit()->hasDecodedAhead(256); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                backend().pump(kOut, 256);
                QCoreApplication::processEvents();
                playback.positionTimerAction();
            }
            const auto out = backend().capture(kOut);
            return rms(out[0].data() + before + 2400, 2400);
        };
        // The fades step in real time on their own thread: wait until the player's fade has ended.
        const int index = 0;
        const auto waitForFade = [&] {
            QDeadlineTimer deadline(5000);
            QDeadlineTimer settle(250);
            while (!deadline.hasExpired() && (!settle.hasExpired() || adapter.fadeStatus(index) != 0))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            EXPECT_EQ(adapter.fadeStatus(index), 0);
        };
        const double full = 0.5 / std::sqrt(2.0);
        ASSERT_TRUE(playback.startClip(document.playlistItems().at(0), -1));
        ASSERT_EQ(playback.currentPlaybackInstance()->soundPlayerIndex(), index);
        EXPECT_NEAR(renderLevel(), full, 0.02);

        playback.duckButtonPushed(1, true);
        EXPECT_NEAR(view.fader, -6.02, 0.01);
        waitForFade();
        EXPECT_NEAR(renderLevel(), full * 0.5, 0.01) << "-6.02 dB";
        host.clock += 10;
        playback.duckButtonPushed(0, true);
        waitForFade();
        EXPECT_NEAR(renderLevel(), full, 0.02);

        playback.stopButtonPushed();
        waitForFade();
        EXPECT_LT(renderLevel(), 0.001);
        for (int i = 0; i < 20 && view.timer; ++i)
            renderLevel();
        EXPECT_FALSE(view.timer) << "the stop fade ended the playback";
        EXPECT_TRUE(lines.filter(QRegularExpression("^CLIP STOP\\tTone")).size() == 1)
            << lines.join('\n').toStdString();
    }
    AUSoundPlayer::setAsRunWriterForTesting({});
    devices.reset();
    backend().removeDevice(kOut);
}
