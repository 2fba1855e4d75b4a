// A playlist of three sine clips on a real output over a virtual null device, chained, without fades: the
// set-up of the tests that show its window and play through it. Each suite names its own device.
#pragma once

#include "TestHome.h"
#include "common/AudioFixtures.h"
#include "common/PlainOutput.h"

#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "core/UserDefaults.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "playlist/PlaylistApplicationHost.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistPlayback.h"
#include "playlist/PlaylistWindowController.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <array>
#include <memory>

class PlaylistOnNullOutputFixture : public ::testing::Test {
protected:
    // The clips are "Tone 1" to "Tone 3", of the given lengths in seconds. A device without its own clock
    // plays what the test pumps, and keeps it for the test to read.
    void setUpPlaylist(const char* device, const std::array<double, 3>& lengths, bool ownClock = true) {
        mDevice = device;
        UserDefaults::installShared();
        platform::AudioSystem::shared().setAlsaEnabled(false);
        platform::AudioSystem::shared().virtualBackend().addDevice(
            {device, "Null Output", 0, 2, 48000, 256, ownClock});
        devices = std::make_unique<AudioDevicesController>();
        output = makePlainOutput("OUT", *devices, device);
        ASSERT_NE(output, nullptr);
        PlaylistApplicationHost::setOutputLookup([this](const QString& id) {
            return id == "OUT" ? output : std::shared_ptr<AUOutputController>();
        });
        PlaylistWindowController::setOutputListProvider([] {
            return QList<PlaylistWindowController::OutputChoice>{{"OUT", "Null Output", true}};
        });
        for (int n = 0; n < 3; ++n) {
            const QString path = home.filePath(QStringLiteral("tone%1.wav").arg(n));
            ASSERT_TRUE(audiofixtures::writeWav(path, 48000, 1, int64_t(48000 * lengths[n]),
                                                audiofixtures::sine(440, 48000, 0.2f), true));
            auto clip = std::make_shared<SoundClip>();
            clip->setMediaFilePath(path);
            clip->setTitle(QStringLiteral("Tone %1").arg(n + 1));
            clip->setValidationStatus(SoundClip::Valid);
            clip->setMediaDurationInSeconds(lengths[n]);
            clip->setDurationInSeconds(lengths[n]);
            clip->setVolume(1.0);
            clip->setFadeInDuration(0);
            document.insertSoundClip(clip, n);
        }
        document.setConfiguredOutputUniqueID("OUT");
        document.setChain(true);
        document.setFadeOtherDocuments(false);
        document.computeStartTimeCode();
    }
    void TearDown() override {
        if (PlaylistPlayback* playback = controller ? controller->playback() : nullptr)
            playback->stopAllWithoutFade();
        document.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PlaylistApplicationHost::setOutputLookup({});
        PlaylistWindowController::setOutputListProvider({});
        PlaylistDocument::setWaveformLookup({});
        if (output)
            output->stop();
        output.reset();
        devices.reset();
        if (!mDevice.isEmpty())
            platform::AudioSystem::shared().virtualBackend().removeDevice(mDevice);
    }

    TestHome home;
    std::unique_ptr<AudioDevicesController> devices;
    std::shared_ptr<AUOutputController> output;
    PlaylistDocument document;
    PlaylistWindowController* controller = nullptr;

private:
    QString mDevice;
};
