// Main-thread and fade-thread costs of eight clip players on one output: one 60 Hz fade step on each of the
// eight (a level set and its notification), and one round of the 0.05 s position queries.
#include "tests/common/AudioFixtures.h"

#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr const char* kDevice = "Virtual:BenchDesk";

struct EightPlayers {
    EightPlayers() {
        platform::AudioSystem::shared().setAlsaEnabled(false);
        platform::AudioSystem::shared().virtualBackend().addDevice(
            {kDevice, "Bench Desk", 0, 2, 48000, 256, false});
        devices = std::make_unique<AudioDevicesController>();
        output.setOutputDevice(devices->outputDeviceWithUniqueID(kDevice));
        ok = output.prepare() == 0 && output.start() == 0;
        const QString path = dir.filePath("tone.wav");
        audiofixtures::writeWav(path, 48000, 2, 48000 * 10, audiofixtures::sine(440, 48000, 0.2f));
        for (int i = 0; ok && i < 8; ++i)
            ok = output.openAudioFileAtURL(path, i) == 0 && output.startPlaybackForPlayerAtIndex(i, 1.0) == 0;
    }
    ~EightPlayers() {
        output.stop();
        platform::AudioSystem::shared().virtualBackend().removeDevice(kDevice);
    }
    QTemporaryDir dir;
    std::unique_ptr<AudioDevicesController> devices;
    AUOutputController output;
    bool ok = false;
};

void BM_FadeStepOnEightPlayers(benchmark::State& state) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    EightPlayers rig;
    if (!rig.ok) {
        state.SkipWithError("the output could not be built");
        return;
    }
    float level = 1.0f;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const auto& player : rig.output.soundPlayers())
            benchmark::DoNotOptimize(player->setSoundPlayerVolume(level));
        level = level > 0.0f ? level - 1.0f / 120 : 1.0f;
    }
    // Percent of one core that eight fades at 60 steps a second take.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.counters["core_percent"] = seconds / static_cast<double>(state.iterations()) * 60.0 * 100.0;
}

void BM_PositionQueriesOfEightPlayers(benchmark::State& state) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    EightPlayers rig;
    if (!rig.ok) {
        state.SkipWithError("the output could not be built");
        return;
    }
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (const auto& player : rig.output.soundPlayers())
            benchmark::DoNotOptimize(player->currentPositionInSeconds());
    // Percent of the main thread that the queries take at 20 rounds a second.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.counters["main_thread_percent"] = seconds / static_cast<double>(state.iterations()) * 20.0 * 100.0;
}

} // namespace

BENCHMARK(BM_FadeStepOnEightPlayers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PositionQueriesOfEightPlayers)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
