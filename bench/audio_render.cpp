// Render cost of one device cycle at 48 kHz with eight players playing and the compressor on, with and
// without the microphone on bus 0, its varispeed at a ratio of exactly 1.0 (the microphone on the
// output's clock) or following a drift around it; "budget_percent" is the share of the cycle's real-time
// length spent rendering it, counted in the rendering thread's own time so that a busy machine's other
// work does not count. The microphone's capture (its device's input, the ring buffer's store) runs on the
// input device's thread in the program and is left out. Run with repetitions: "min" is the cost with the
// least of the machine in it.
#include "tests/common/OfflineEngineRig.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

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

enum Microphone { None = 0, OnTheOutputsClock = 1, Drifting = 2 };

// Arguments: frames per cycle, Microphone.
void BM_RenderCycleEightPlayersCompressor(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    const auto microphone = static_cast<Microphone>(state.range(1));
    OfflineEngineRig rig;
    if (!rig.build(frames, microphone != None) || !rig.playEverywhere(musicFile())) {
        state.SkipWithError("the graph could not be built");
        return;
    }
    rig.backend().setCaptureEnabled(OfflineEngineRig::kDevice, false);
    rig.waitForDecoders(frames);
    const auto threadSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    double rendering = 0.0;
    int64_t cycle = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.waitForDecoders(frames);
        // A clock estimate that wanders by up to 100 ppm around the output's, as a sound card's does.
        if (microphone == Drifting)
            rig.varispeed->setParameter(platform::VarispeedUnit::kVarispeedParamPlaybackRate,
                                        platform::AudioUnitScope::Global, 0,
                                        static_cast<float>(1.0 + 1e-4 * std::sin(++cycle * 0.01)));
        rig.backend().pumpInput(OfflineEngineRig::kDevice, frames);
        state.ResumeTiming();
        const double begin = threadSeconds();
        rig.backend().pumpOutput(OfflineEngineRig::kDevice, frames);
        rendering += threadSeconds() - begin;
    }
    // Percent of the cycle's real-time length spent rendering it.
    const double cycleSeconds = frames / 48000.0;
    state.counters["budget_percent"] =
        rendering / static_cast<double>(state.iterations()) / cycleSeconds * 100.0;
}

double least(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

} // namespace

BENCHMARK(BM_RenderCycleEightPlayersCompressor)
    ->ArgNames({"frames", "microphone"})
    ->ArgsProduct({{96}, {None, OnTheOutputsClock, Drifting}})
    ->Iterations(6000)
    ->ComputeStatistics("min", least)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderCycleEightPlayersCompressor)
    ->ArgNames({"frames", "microphone"})
    ->ArgsProduct({{512}, {None, OnTheOutputsClock, Drifting}})
    ->Iterations(3000)
    ->ComputeStatistics("min", least)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
