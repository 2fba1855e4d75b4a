#include "AudioFixtures.h"

#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "audio/OutputMonitoringView.h"
#include "core/DecibelConverter.h"
#include "core/UserDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "ui/VolumeControlView.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(OutputMonitoringDuckTest, StepsRunSixtyASecondBetweenTheLevels) {
    const auto down = OutputMonitoringView::duckFadeLevels(1.0, 0.5, 1.0);
    EXPECT_GE(down.size(), 59u);
    EXPECT_LE(down.size(), 60u);
    EXPECT_NEAR(down.front(), 1.0 - 0.5 / 60, 1e-9);
    EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend()));
    EXPECT_GT(down.back(), 0.5);
    const auto up = OutputMonitoringView::duckFadeLevels(0.5, 1.0, 0.5);
    EXPECT_GE(up.size(), 29u);
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    EXPECT_LT(up.back(), 1.0);
    EXPECT_TRUE(OutputMonitoringView::duckFadeLevels(1.0, 0.5, 0.0).empty());
    EXPECT_TRUE(OutputMonitoringView::duckFadeLevels(1.0, 1.0, 0.0).empty());
    EXPECT_TRUE(OutputMonitoringView::duckFadeLevels(1.0, 1.0, 1.0).empty());
}

TEST(OutputMonitoringMeterTest, MetersShowTheLoudestPlayingPlayerAfterTheFader) {
    using namespace platform;
    constexpr const char* kDesk = "Virtual:MonitorDesk";
    AudioSystem::shared().setAlsaEnabled(false);
    VirtualAudioBackend& backend = AudioSystem::shared().virtualBackend();
    backend.addDevice({kDesk, "Monitor Desk", 0, 2, 48000, 256, false});
    AUSoundPlayer::setAsRunWriterForTesting([](const QString&, bool) {});
    {
        QTemporaryDir dir;
        const QString loud = dir.filePath("loud.wav"), quiet = dir.filePath("quiet.wav");
        audiofixtures::writeWav(loud, 48000, 2, 48000, audiofixtures::sine(1000, 48000, 0.5f), true);
        audiofixtures::writeWav(quiet, 48000, 2, 48000, audiofixtures::sine(1000, 48000, 0.05f), true);
        AudioDevicesController devices;
        auto output = std::make_shared<AUOutputController>();
        output->setUniqueID("D");
        output->setOutputDevice(devices.outputDeviceWithUniqueID(kDesk));
        output->enableCompressorAudioUnit(false);
        ASSERT_EQ(output->prepare(), 0);
        ASSERT_EQ(output->start(), 0);

        // Nothing playing: the fader's position plus -120 dB.
        auto [left, right] = OutputMonitoringView::meterValues(*output, -3.0);
        EXPECT_DOUBLE_EQ(left, -123.0);
        EXPECT_DOUBLE_EQ(right, -123.0);

        for (int i : {2, 5}) {
            ASSERT_EQ(output->openAudioFileAtURL(i == 2 ? quiet : loud, i), 0);
            output->setSoundPlayerVolume(1.0f, i);
            ASSERT_EQ(output->startPlaybackForPlayerAtIndex(i, 0.0), 0);
        }
        for (int n = 0; n < 40; ++n) {
            for (const auto& p : output->soundPlayers())
                for (int k = 0; k < 2000 && !p->audioUnit()->hasDecodedAhead(256); ++k)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            backend.pump(kDesk, 256);
        }
        float loudLeft = 0, loudRight = 0;
        ASSERT_EQ(output->soundPlayerAveragePowerAtIndex(5, loudLeft, loudRight, true), 0);
        std::tie(left, right) = OutputMonitoringView::meterValues(*output, -3.0);
        EXPECT_DOUBLE_EQ(left, -3.0 + loudLeft);
        EXPECT_DOUBLE_EQ(right, -3.0 + loudRight);
        EXPECT_GT(loudLeft, -20.0f);

        // The strip's timer shows them; a document changing its output puts them back to silence.
        OutputMonitoringView strip(output);
        strip.updateInterface();
        strip.updateMeters();
        EXPECT_NEAR(strip.volumeControlView()->leftVuMeterValueInDB(), loudLeft, 1e-3);
        platform::NotificationCenter::defaultCenter().post(
            OutputMonitoringView::ConfiguredOutputInDocumentChangedNotification);
        EXPECT_EQ(strip.volumeControlView()->leftVuMeterValueInDB(), -99.0f);
        EXPECT_EQ(strip.volumeControlView()->rightVuMeterValueInDB(), -99.0f);

        // The timer runs while the strip is shown, and shows the meters at once when it appears.
        EXPECT_FALSE(strip.isMeterTimerRunning()) << "never shown";
        strip.show();
        EXPECT_TRUE(strip.isMeterTimerRunning());
        EXPECT_NEAR(strip.volumeControlView()->leftVuMeterValueInDB(), loudLeft, 1.0);
        strip.hide();
        EXPECT_FALSE(strip.isMeterTimerRunning());
        output->stop();
    }
    AUSoundPlayer::setAsRunWriterForTesting({});
    backend.removeDevice(kDesk);
}

// The fader moved while ducked, then un-duck: the master level comes back by the ducking level from where
// the fader stands, never above the fader's top, and from a duck to silence to where the fader stood before.
TEST(OutputMonitoringDuckTest, UnduckAfterAFaderMoveStaysWithinTheFader) {
    using namespace platform;
    constexpr const char* kDesk = "Virtual:DuckDesk";
    AudioSystem::shared().setAlsaEnabled(false);
    VirtualAudioBackend& backend = AudioSystem::shared().virtualBackend();
    backend.addDevice({kDesk, "Duck Desk", 0, 2, 48000, 256, false});
    UserDefaults& defaults = UserDefaults::installShared();
    defaults.setDouble(0.0, "duckInDuration"); // straight to each end
    struct Case {
        double duckingLevel;
        double faderMovedTo; // dB, while ducked
        double unduckedDB;
    };
    const Case cases[] = {
        {0.5, 6.0, 6.0},            // +12 dB would be past the fader's top
        {0.5, -20.0, -20.0 + 6.02}, // up by the ducking level from the moved fader
        {0.0, -40.0, 0.0},          // from silence: where the fader stood before the duck
        {0.0, 6.0, 0.0},
    };
    {
        AudioDevicesController devices;
        auto output = std::make_shared<AUOutputController>();
        output->setOutputDevice(devices.outputDeviceWithUniqueID(kDesk));
        ASSERT_EQ(output->prepare(), 0);
        OutputMonitoringView strip(output);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.duckingLevel << " " << c.faderMovedTo);
            defaults.setDouble(c.duckingLevel, "duckingLevel");
            strip.volumeControlView()->setCursorAtLevelInDB(0.0f);
            strip.volumeDidChange();
            const auto press = [&] {
                strip.duckButton()->click();
                for (int i = 0; i < 1000 && strip.isDucking(); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    QCoreApplication::processEvents();
                }
                ASSERT_FALSE(strip.isDucking());
            };
            press();
            EXPECT_LT(output->outputVolume(), 0.51f);
            strip.volumeControlView()->setCursorAtLevelInDB(float(c.faderMovedTo));
            strip.volumeDidChange();
            press();
            EXPECT_NEAR(DecibelConverter::decibelValueForAmplitudeRatio(output->outputVolume()), c.unduckedDB,
                        0.05);
            EXPECT_NEAR(strip.volumeControlView()->cursorPositionInDB(), c.unduckedDB, 0.05);
        }
        output->stop();
    }
    backend.removeDevice(kDesk);
}
