// A start from an idle player in the offline engine: the time from the start request (what Space does on
// the main thread: open the file on a free player, set its level, start it) until the first non-zero sample
// has been rendered, the device pumped one 256-frame cycle at a time. "cyclesToSound" counts the cycles
// rendered before the sound; 1 means the first cycle after the request already carries it.
#include "tests/common/AudioFixtures.h"

#include "audio/AUOutputController.h"
#include "audio/AUSoundPlayer.h"
#include "audio/AudioDevicesController.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

constexpr const char* kDevice = "Virtual:LatencyDesk";
constexpr uint32_t kCycle = 256;

void BM_StartFromAnIdlePlayerToFirstSound(benchmark::State& state) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    auto& backend = platform::AudioSystem::shared().virtualBackend();
    platform::AudioSystem::shared().setAlsaEnabled(false);
    backend.addDevice({kDevice, "Latency Desk", 0, 2, 48000, kCycle, false});
    AUSoundPlayer::setAsRunWriterForTesting([](const QString&, bool) {});
    QTemporaryDir dir;
    const QString path = dir.filePath("tone.wav");
    audiofixtures::writeWav(path, 48000, 2, 48000 * 5, audiofixtures::sine(440, 48000, 0.5f));
    {
        AudioDevicesController devices;
        AUOutputController output;
        output.setOutputDevice(devices.outputDeviceWithUniqueID(kDevice));
        output.enableCompressorAudioUnit(true);
        if (output.prepare() != 0 || output.start() != 0) {
            state.SkipWithError("the output could not be built");
            return;
        }
        backend.pump(kDevice, kCycle * 4);
        double cycles = 0;
        for (auto _ : state) {
            state.PauseTiming();
            output.stopPlaybackForPlayerAtIndex(0);
            backend.pump(kDevice, kCycle * 4);
            // The player has been idle for a while: its reader asleep, as between two clips on air.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            backend.clearCapture(kDevice);
            state.ResumeTiming();
            output.openAudioFileAtURL(path, 0);
            output.setSoundPlayerVolume(1.0f, 0);
            output.startPlaybackForPlayerAtIndex(0, 0.0);
            int rendered = 0;
            for (bool sound = false; !sound && rendered < 100; ++rendered) {
                backend.pump(kDevice, kCycle);
                const auto captured = backend.capture(kDevice);
                for (size_t i = captured[0].size() - kCycle; i < captured[0].size() && !sound; ++i)
                    sound = captured[0][i] != 0.0f;
            }
            cycles += rendered;
        }
        state.counters["cyclesToSound"] = cycles / double(state.iterations());
        output.stop();
    }
    AUSoundPlayer::setAsRunWriterForTesting({});
    backend.removeDevice(kDevice);
}

} // namespace

BENCHMARK(BM_StartFromAnIdlePlayerToFirstSound)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK_MAIN();
