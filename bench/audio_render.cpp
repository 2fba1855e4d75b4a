// Render cost of one device cycle at 48 kHz with eight players playing, the microphone on bus 0 and the
// compressor on; "budget_percent" is the share of the cycle's real-time length spent rendering it.
#include "tests/common/OfflineEngineRig.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

QString musicFile() {
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        path = dir.filePath("music.wav");
        audiofixtures::writeWav(path, 44100, 2, 44100 * 40, audiofixtures::sine(330, 44100, 0.2f));
    }
    return path;
}

void BM_RenderCycleEightPlayersMicrophoneCompressor(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    OfflineEngineRig rig;
    if (!rig.build(frames) || !rig.playEverywhere(musicFile())) {
        state.SkipWithError("the graph could not be built");
        return;
    }
    rig.backend().setCaptureEnabled(OfflineEngineRig::kDevice, false);
    rig.waitForDecoders(frames);
    double rendering = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.waitForDecoders(frames);
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        rig.pump(frames);
        rendering += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    // Percent of the cycle's real-time length spent rendering it.
    const double cycleSeconds = frames / 48000.0;
    state.counters["budget_percent"] =
        rendering / static_cast<double>(state.iterations()) / cycleSeconds * 100.0;
}

} // namespace

BENCHMARK(BM_RenderCycleEightPlayersMicrophoneCompressor)
    ->Arg(96)
    ->Iterations(6000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderCycleEightPlayersMicrophoneCompressor)
    ->Arg(512)
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
