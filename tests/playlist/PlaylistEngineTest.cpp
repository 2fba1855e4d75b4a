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
