#include "AudioFixtures.h"
#include "TestHome.h"
#include "common/FadeClock.h"
#include "common/PlainOutput.h"
#include "tests/playlist/PlaybackFakes.h"

#include "audio/AUOutputController.h"
#include "audio/AUSoundPlayer.h"
#include "audio/AudioDevicesController.h"
#include "audio/FadeThread.h"
#include "clips/AudioFileAsset.h"
#include "clips/AutoInOutPoints.h"
#include "clips/ClipInfoDatabase.h"
#include "clips/SoundClip.h"
#include "core/UserDefaults.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "playlist/AUOutputPlaybackAdapter.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistPlayback.h"
#include "preset/PresetDocument.h"
#include "preset/PresetPlayer.h"
#include "preset/PresetWindowController.h"
#include "preset/PresetWindowServices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>

using namespace platform;
using namespace audiofixtures;

namespace {

constexpr const char* kOut = "Virtual:PresetNull";

VirtualAudioBackend& backend() {
    return AudioSystem::shared().virtualBackend();
}

// A clip of the file, analysed as the windows' initializer analyses a new one.
std::shared_ptr<SoundClip> analysedClip(const QString& path) {
    auto clip = std::make_shared<SoundClip>();
    clip->setMediaFilePath(path);
    clip->setTitle("Jingle");
    clip->setValidationStatus(SoundClip::Valid);
    clip->setVolume(0.8);
    clip->setUseDefaultFadeOut(true);
    const auto asset = AudioFileAsset::assetWithURL(QUrl::fromLocalFile(path));
    if (asset && asset->loadInfo() && asset->readWaveformDataFromAsset()) {
        clip->setMediaDurationInSeconds(asset->durationInSeconds());
        AutoInOutPoints::findPointsForClip(*clip, asset->waveformData().get(), 0.1, 0.19, true);
    }
    return clip;
}

} // namespace

// A press plays the button's file on a real output graph: the device receives the file's samples at the
// clip's level, and the player's reports come back through the output to the button.
TEST(PresetEngine, ButtonPlaysItsFileAtTheClipLevelOnTheOutput) {
    TestHome home;
    UserDefaults::installShared();
    AudioSystem::shared().setAlsaEnabled(false);
    backend().addDevice({kOut, "Null Output", 0, 2, 48000, 256, false});
    backend().clearCapture(kOut);
    auto devices = std::make_unique<AudioDevicesController>();
    {
        auto shared = std::make_shared<AUOutputController>();
        AUOutputController& output = *shared;
        output.setUniqueID("OUT");
        output.setOutputDevice(devices->outputDeviceWithUniqueID(kOut));
        output.setOutputLeftChannel(0, 1);
        output.enableCompressorAudioUnit(false);
        output.enableAutoGainControl(false);
        ASSERT_EQ(output.prepare(), 0);
        ASSERT_EQ(output.start(), 0);
        AUOutputPlaybackAdapter presetOutput(shared);

        QTemporaryDir dir;
        const QString path = dir.filePath("tone.wav");
        ASSERT_TRUE(writeWav(path, 48000, 2, 48000 * 2, sine(1000, 48000, 0.5f), true));
        PresetDocument document;
        auto clip = std::make_shared<SoundClip>();
        clip->setMediaFilePath(path);
        clip->setTitle("Tone");
        clip->setValidationStatus(SoundClip::Valid);
        clip->setMediaDurationInSeconds(2.0);
        clip->setVolume(0.5);
        document.setClip(clip, 0, 0);
        PresetPlayer player(&document, [&](const QString& id) -> PlaylistPlaybackOutput* {
            return id == "OUT" ? &presetOutput : nullptr;
        });
        player.setOutputUniqueID("OUT");
        player.startPlayback(0);
        ASSERT_EQ(player.playbackInstances().size(), 1);
        EXPECT_TRUE(player.isPlaying());

        const auto pump = [&](uint32_t frames) {
            for (uint32_t done = 0; done < frames; done += 256) {
                for (const auto& p : output.soundPlayers())
                    for (int i = 0; i < 2000 && p->isPlaying() && !p->audioUnit()->hasDecodedAhead(256); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                backend().pump(kOut, 256);
                QCoreApplication::processEvents();
            }
        };
        pump(1024); // the level glides in over the first cycle
        EXPECT_EQ(clip->playbackStatus(), SoundClip::PlaybackPlaying)
            << "the player's report reached the clip on the main thread";
        EXPECT_EQ(clip->playbackStatus(), SoundClip::PlaybackPlaying)
            << "the player's report reached the clip";
        backend().clearCapture(kOut);
        pump(4800);
        const auto out = backend().capture(kOut);
        ASSERT_GE(out[0].size(), 4800u);
        // A 0.5 sine has an RMS of 0.354; at the clip's volume of 0.5 it is 0.177 (-15 dBFS).
        EXPECT_NEAR(rms(out[0].data(), 4800), 0.5 * 0.5 / std::sqrt(2.0), 0.01);
        EXPECT_NEAR(rms(out[1].data(), 4800), 0.5 * 0.5 / std::sqrt(2.0), 0.01);

        player.stopAllClips();
        pump(512);
        EXPECT_TRUE(player.playbackInstances().isEmpty());
        EXPECT_EQ(clip->playbackStatus(), SoundClip::PlaybackStopped);
    }
    devices.reset();
    backend().removeDevice(kOut);
}

TEST(PresetEngine, ConfiguredOutputsAreAdaptedOncePerController) {
    auto first = std::make_shared<AUOutputController>();
    first->setUniqueID("OUT");
    std::shared_ptr<AUOutputController> current = first;
    PresetWindowController::setConfiguredOutputs(
        [&](const QString& id) { return id == "OUT" ? current : nullptr; },
        [] {
            return QList<PresetWindowController::OutputChoice>{{"OUT", "Desk", true}};
        });
    PresetDocument document;
    PresetWindowController controller(&document);
    controller.player().setOutputUniqueID("OUT");
    PlaylistPlaybackOutput* adapted = controller.player().output();
    ASSERT_TRUE(adapted);
    EXPECT_EQ(adapted->uniqueID(), "OUT");
    EXPECT_EQ(controller.player().output(), adapted);
    current = std::make_shared<AUOutputController>();
    current->setUniqueID("OUT");
    ASSERT_TRUE(controller.player().output()) << "an output made anew under the same ID is adapted again";
    EXPECT_EQ(controller.player().output()->uniqueID(), "OUT");
    controller.player().setOutputUniqueID("NONE");
    EXPECT_EQ(controller.player().output(), nullptr);
    PresetWindowController::setConfiguredOutputs({}, {});
}

// A file dropped on a button is analysed in the background and the button shows the result.
TEST(PresetEngine, DroppedFileIsCompletedByTheWindowsInitializer) {
    TestHome home;
    UserDefaults::installShared();
    QTemporaryDir dir;
    const QString path = dir.filePath("tone.wav");
    ASSERT_TRUE(writeWav(path, 48000, 2, 48000, sine(440, 48000, 0.5f), true));
    ClipInfoDatabase database(dir.filePath("Database"));
    PresetWindowServices::shared().clipInfoDatabase = &database;
    {
        PresetDocument document;
        auto* controller = new PresetWindowController(&document);
        document.addWindowController(controller);
        controller->loadWindow();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        ASSERT_TRUE(controller->takeClipFromPasteboard(&data, false, 3));
        const auto clip = document.clipAt(3, 0);
        ASSERT_EQ(clip->mediaFilePath(), path);
        for (int i = 0; i < 500 && !clip->isComplete(); ++i) {
            controller->soundClipInitializer()->waitForIdle();
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(clip->isComplete());
        EXPECT_NEAR(clip->mediaDurationInSeconds(), 1.0, 0.05);
        EXPECT_EQ(clip->validationStatus(), SoundClip::Valid);
        EXPECT_FALSE(document.firstIncompleteClip()) << "nothing is left to analyse";
    }
    PresetWindowServices::shared() = PresetWindowServices();
}

// One file on a button and in a playlist on the same output: on air both come out at the level the file, the
// clip's volume, the fader and the output's auto gain give, with and without the compressor.
TEST(PresetEngine, APresetClipPlaysAtTheLevelOfThePlaylistClipOfItsFile) {
    TestHome home;
    UserDefaults::installShared();
    AudioSystem::shared().setAlsaEnabled(false);
    backend().addDevice({kOut, "Null Output", 0, 2, 48000, 256, false});
    auto devices = std::make_unique<AudioDevicesController>();
    QTemporaryDir dir;
    const QString path = dir.filePath("jingle.wav");
    ASSERT_TRUE(writeWav(path, 48000, 2, 48000 * 3, sine(1000, 48000, 0.5f), true));
    const struct {
        bool compressor, autoGain;
        // Without the compressor: -9.03 dBFS of the file, -1.94 dB of the volume and, with auto gain, -3.7 dB
        // for the average level the analysis finds (0.507).
        double expectedDB;
    } cases[] = {{false, false, -10.97}, {false, true, -14.71}, {true, false, 0}, {true, true, 0}};
    for (const auto& c : cases) {
        auto shared = std::make_shared<AUOutputController>();
        shared->setUniqueID("OUT");
        shared->setOutputDevice(devices->outputDeviceWithUniqueID(kOut));
        shared->setOutputLeftChannel(0, 1);
        ASSERT_EQ(shared->prepare(), 0);
        ASSERT_EQ(shared->start(), 0);
        shared->enableCompressorAudioUnit(c.compressor);
        shared->enableAutoGainControl(c.autoGain);
        AUOutputPlaybackAdapter adapter(shared);
        const auto pump = [&](uint32_t frames) {
            for (uint32_t done = 0; done < frames; done += 256) {
                for (const auto& p : shared->soundPlayers())
                    for (int i = 0; i < 2000 && p->isPlaying() && !p->audioUnit()->hasDecodedAhead(256); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                backend().pump(kOut, 256);
                QCoreApplication::processEvents();
            }
        };
        // Half a second to settle, then the level of the next half second.
        const auto levelOnAir = [&] {
            pump(24000);
            backend().clearCapture(kOut);
            pump(24000);
            return decibels(rms(backend().capture(kOut)[0].data(), 24000));
        };

        PlaylistDocument playlist;
        const auto playlistClip = analysedClip(path);
        playlist.insertSoundClip(playlistClip, 0);
        playlist.setConfiguredOutputUniqueID("OUT");
        playlist.computeStartTimeCode();
        FakePlaybackHost host;
        host.outputs.insert("OUT", &adapter);
        FakePlaybackView view;
        PlaylistPlayback playback(&playlist, &host, &view, NotificationCenter::defaultCenter());
        ASSERT_TRUE(playback.startClip(playlistClip, -1));
        const double playlistDB = levelOnAir();
        playback.stopAllWithoutFade();
        pump(2048);

        PresetDocument preset;
        preset.setClip(analysedClip(path), 0, 0);
        PresetPlayer player(&preset, [&](const QString& id) -> PlaylistPlaybackOutput* {
            return id == "OUT" ? &adapter : nullptr;
        });
        player.setOutputUniqueID("OUT");
        player.startPlayback(0);
        const double presetDB = levelOnAir();
        player.stopAllClips();
        pump(2048);

        EXPECT_NEAR(presetDB, playlistDB, 0.1)
            << "compressor " << c.compressor << ", auto gain " << c.autoGain;
        if (!c.compressor)
            EXPECT_NEAR(presetDB, c.expectedDB, 0.1) << "auto gain " << c.autoGain;
    }
    devices.reset();
    backend().removeDevice(kOut);
}

// A preset saved before its clips were analysed (or written by hand) is analysed when its window opens, so
// auto gain corrects a button by its file's average level as it corrects a playlist row of the same file.
TEST(PresetEngine, AClipReadFromAPresetFileIsAnalysedAsAPlaylistClipIs) {
    TestHome home;
    UserDefaults::installShared();
    QTemporaryDir dir;
    const QString path = dir.filePath("jingle.wav");
    ASSERT_TRUE(writeWav(path, 48000, 1, 48000 * 4, sine(550, 48000, 0.25f), true));
    ClipInfoDatabase database(dir.filePath("Database"));
    PresetWindowServices::shared().clipInfoDatabase = &database;
    const QString presetPath = dir.filePath("Cart.ombrelpreset");
    {
        PresetDocument preset;
        auto clip = std::make_shared<SoundClip>();
        clip->setMediaFilePath(path);
        clip->setValidationStatus(SoundClip::Valid);
        clip->setMediaDurationInSeconds(4);
        preset.setClip(clip, 1, 0);
        QString error;
        ASSERT_TRUE(preset.saveToURL(QUrl::fromLocalFile(presetPath), &error)) << error.toStdString();
    }
    {
        PresetDocument document;
        QString error;
        ASSERT_TRUE(document.readFromURL(QUrl::fromLocalFile(presetPath), PresetDocument::fileType(), &error))
            << error.toStdString();
        auto* controller = new PresetWindowController(&document);
        document.addWindowController(controller);
        controller->loadWindow();
        const auto clip = document.clipAt(1, 0);
        const QDeadlineTimer deadline(20000);
        while (!clip->isComplete() && !deadline.hasExpired()) {
            controller->soundClipInitializer()->waitForIdle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ASSERT_TRUE(clip->isComplete());
        EXPECT_NEAR(clip->averageAudioLevel(), analysedClip(path)->averageAudioLevel(), 1e-6);
        EXPECT_NEAR(clip->autoGainCorrection(), 1.27, 0.01) << "-0.11 - ln 0.25";
    }
    PresetWindowServices::shared() = PresetWindowServices();
}

// A jingle bed's slow fade-in, ducked 2 s in, as the preset window's routes do it (Duck; a fader move then
// Duck; Pause, a fader move, Duck, Pause again to play on), on a real output with the fades on the test's
// clock: the clip only goes down as the duck comes, and from 1.5 s after it on it is at its fade-in's own
// course times the ducked fader.
TEST(PresetEngine, ADuckDuringASlowFadeInScalesTheFadeIn) {
    TestHome home;
    UserDefaults& defaults = UserDefaults::installShared();
    defaults.setDouble(0.5, "duckingLevel");
    defaults.setDouble(10.0, "duckInDuration");
    defaults.setDouble(10.0, "duckOutDuration");
    AudioSystem::shared().setAlsaEnabled(false);
    constexpr uint32_t kStep = 800; // a fade step at 48 kHz
    backend().addDevice({kOut, "Null Output", 0, 2, 48000, kStep, false});
    auto devices = std::make_unique<AudioDevicesController>();
    {
        const auto output = makePlainOutput("OUT", *devices, kOut);
        ASSERT_NE(output, nullptr);
        AUOutputPlaybackAdapter adapter(output);
        QTemporaryDir dir;
        const QString path = dir.filePath("bed.wav");
        ASSERT_TRUE(writeWav(path, 48000, 2, 48000 * 10, [](int, int64_t) { return 0.5f; }));
        FadeClock clock;
        struct Route {
            const char* name;
            std::function<void(PresetPlayer&)> moves;
            double faderDB; // where the fader stood before the duck
        };
        const Route routes[] = {
            {"duck", [](PresetPlayer& p) { p.duckButtonPushed(true); }, 0.0},
            {"fader, duck",
             [](PresetPlayer& p) {
                 p.volumeDidChange(-5.4);
                 p.duckButtonPushed(true);
             },
             -5.4},
            {"pause, fader, duck, play",
             [](PresetPlayer& p) {
                 p.pauseButtonPushed();
                 p.volumeDidChange(-5.4);
                 p.duckButtonPushed(true);
                 p.pauseButtonPushed();
             },
             -5.4},
        };
        for (const Route& route : routes) {
            SCOPED_TRACE(route.name);
            PresetDocument document;
            auto clip = std::make_shared<SoundClip>();
            clip->setMediaFilePath(path);
            clip->setTitle("Bed");
            clip->setValidationStatus(SoundClip::Valid);
            clip->setMediaDurationInSeconds(10.0);
            clip->setVolume(0.5);
            clip->setFadeInDuration(20.0);
            document.setClip(clip, 0, 0);
            PresetPlayer player(&document, [&](const QString& id) -> PlaylistPlaybackOutput* {
                return id == "OUT" ? &adapter : nullptr;
            });
            player.setOutputUniqueID("OUT");
            player.setFaderDecibels(0.0);
            player.startPlayback(0);
            int steps = 1; // the fade-in's first step comes as it starts
            double previous = 0, largestRise = 0, farthest = 0;
            for (int block = 0; block < 5 * 60; ++block) {
                if (block == 2 * 60)
                    route.moves(player);
                clock.settle();
                QCoreApplication::processEvents();
                for (const auto& p : output->soundPlayers())
                    for (int i = 0; i < 2000 && p->isPlaying() && !p->audioUnit()->hasDecodedAhead(kStep);
                         ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                backend().clearCapture(kOut);
                backend().pump(kOut, kStep);
                const double level = backend().capture(kOut).at(0).back() / 0.5;
                // From the moves on, where the fade-in rises by 0.07 dB a step.
                if (block > 2 * 60 && previous > 0)
                    largestRise = std::max(largestRise, decibels(level / previous));
                previous = level;
                // From 1.5 s after the duck on: the fade-in's course times the clip's volume at the ducked
                // fader.
                const double course = std::min(1.0, steps / 1200.0);
                if (block >= 2 * 60 + 90)
                    farthest = std::max(
                        farthest,
                        std::abs(decibels(level /
                                          (course * 0.5 * std::pow(10.0, (route.faderDB - 6.0206) / 20.0)))));
                clock.step();
                ++steps;
            }
            std::printf("[          ] %s: largest rise in a step %.3f dB, at most %.3f dB from the ducked "
                        "course\n",
                        route.name, largestRise, farthest);
            EXPECT_LT(largestRise, 0.1) << "the clip jumped up";
            EXPECT_LT(farthest, 0.05);
            player.stopAllClips();
            for (int i = 0; i < 10 && FadeThread::runningCount() > 0; ++i)
                clock.step();
        }
    }
    devices.reset();
    backend().removeDevice(kOut);
}
