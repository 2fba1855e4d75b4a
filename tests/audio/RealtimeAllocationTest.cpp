#include "OfflineEngineRig.h"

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

    // Counted only where the build counts (OMBREL_COUNT_REALTIME_ALLOCATIONS, on in the asan preset).
    if (RealtimeAllocationCounter::isEnabled())
        EXPECT_EQ(allocations, 0u);
}
