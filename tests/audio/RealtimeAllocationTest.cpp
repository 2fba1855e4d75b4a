#include "OfflineEngineRig.h"
#include "StreamerTestSupport.h"

#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"

#include "platform/audio/RealtimeAllocationCounter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform;
using namespace audiofixtures;

TEST(RealtimeAllocationTest, EightPlayersAndTheMicrophoneThroughTheCompressorNeverAllocate) {
    QTemporaryDir dir;
    const QString path = dir.filePath("music.wav");
    writeWav(path, 44100, 2, 44100 * 8, sine(330, 44100, 0.2f)); // resampled to 48 kHz on the reader threads
    OfflineEngineRig rig;
    ASSERT_TRUE(rig.build(256));
    ASSERT_TRUE(rig.playEverywhere(path));

    RealtimeAllocationCounter::resetCount();
    for (int slice = 0; slice < 48000 * 5 / 256; ++slice) {
        rig.waitForDecoders(256);
        rig.pump(256);
        // Levels move while rendering, as fades do, and the microphone's rate follows its drifting clock.
        rig.mixer->setParameter(MixerUnit::kMixerParamVolume, AudioUnitScope::Input, 1 + slice % 8,
                                0.5f + (slice % 5) * 0.1f);
        rig.varispeed->setParameter(VarispeedUnit::kVarispeedParamPlaybackRate, AudioUnitScope::Global, 0,
                                    1.0f + ((slice % 7) - 3) * 0.0002f);
    }
    const uint64_t allocations = RealtimeAllocationCounter::count();

    const auto out = rig.backend().capture(OfflineEngineRig::kDevice);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_GT(rms(out[0].data() + out[0].size() - 48000, 48000), 0.05);
    float micLevel = 0;
    rig.mixer->getParameter(MixerUnit::kMixerParamPreAveragePower, AudioUnitScope::Input, 0, micLevel);
    EXPECT_NEAR(micLevel, decibels(0.3 / std::sqrt(2.0)), 1.0); // the microphone is heard on bus 0

    // Counted everywhere but in the TSan build (this binary takes over malloc; the sanitizer's hook in ASan).
    if (RealtimeAllocationCounter::isEnabled())
        EXPECT_EQ(allocations, 0u);
}

// The whole output as the program runs it: eight players, the microphone, the compressor, the meters and the
// hand-off of the mix to a streamer whose server has taken the login, so that the mix is pushed.
TEST(RealtimeAllocationTest, AStreamingOutputCycleNeverAllocates) {
    using namespace std::chrono_literals;
    constexpr const char* kDuplex = "Virtual:AllocationDuplex";
    AudioSystem::shared().setAlsaEnabled(false);
    auto& backend = AudioSystem::shared().virtualBackend();
    backend.addDevice({kDuplex, "Allocation Duplex", 2, 2, 48000, 256, false});
    backend.setCaptureEnabled(kDuplex, false);
    backend.setInputGenerator(kDuplex, [](double t, uint32_t frames, float* const* channels, uint32_t count) {
        for (uint32_t c = 0; c < count; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                channels[c][i] = 0.3f * static_cast<float>(std::sin(2.0 * kPi * 1000.0 * (t + i) / 48000.0));
    });
    const std::uint16_t port = freePortPair();
    ScriptedServer server(port, [](int socket, ScriptedServer& server, std::size_t index) {
        if (server.readUntil(socket, index, "\r\n\r\n"))
            ScriptedServer::writeAll(socket, "HTTP/1.0 200 OK\r\n\r\n");
        server.readAll(socket, index, 60s);
    });
    ASSERT_TRUE(server.isListening());
    QTemporaryDir dir;
    const QString path = dir.filePath("music.wav");
    writeWav(path, 44100, 2, 44100 * 8, sine(330, 44100, 0.2f));
    {
        AudioDevicesController devices;
        AUOutputController output;
        output.setOutputDevice(devices.outputDeviceWithUniqueID(kDuplex));
        output.setMicrophoneInputDevice(devices.inputDeviceWithUniqueID(kDuplex));
        output.setStreamingEnabled(true);
        output.setServerType(CompressedPacketStreamer::Icecast);
        output.setServerAdress(QStringLiteral("127.0.0.1"));
        output.setStreamPort(port);
        output.setServerMountPoint(QStringLiteral("/live.aac"));
        ASSERT_EQ(output.prepare(), 0);
        output.setMicrophoneInputLeftChannel(0, 1);
        ASSERT_EQ(output.start(), 0);
        output.setMicrophoneVolume(0.5f);
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(output.openAudioFileAtURL(path, i), 0);
            ASSERT_EQ(output.startPlaybackForPlayerAtIndex(i, 0.0), 0);
        }
        ASSERT_TRUE(waitUntil([&] { return output.streamer()->isReadyToStream(); }, 10s));
        const auto cycle = [&](int slices) {
            for (int slice = 0; slice < slices; ++slice) {
                for (const auto& player : output.soundPlayers())
                    for (int i = 0; i < 2000 && !player->audioUnit()->hasDecodedAhead(256); ++i)
                        std::this_thread::sleep_for(1ms);
                backend.pump(kDuplex, 256);
                // Levels move while rendering, as fades do.
                output.setSoundPlayerVolume(0.5f + (slice % 5) * 0.1f, quint64(slice % 8));
            }
        };
        cycle(200); // the first cycles settle the ring buffer and the encoder
        ASSERT_TRUE(waitUntil([&] { return output.streamer()->isStreamingAudioPackets(); }, 10s));
        RealtimeAllocationCounter::resetCount();
        cycle(48000 * 3 / 256);
        const uint64_t allocations = RealtimeAllocationCounter::count();
        float left = 0, right = 0;
        ASSERT_EQ(output.soundPlayerAveragePowerAtIndex(7, left, right, true), 0);
        EXPECT_GT(left, -40.0f); // the players are heard and metered
        EXPECT_TRUE(output.streamer()->isStreamingAudioPackets());
        if (RealtimeAllocationCounter::isEnabled()) // everywhere but in the TSan build
            EXPECT_EQ(allocations, 0u);
        output.stop();
    }
    backend.removeDevice(kDuplex);
}
