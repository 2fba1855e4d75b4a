// How soon a key reaches the program from a keypad at rest: the real hidapi transport and its reader
// thread, run on the HID stand-in (linked ahead of hidapi). Each press comes after 30 ms of quiet, when
// the reader sleeps in its read; "medianMs", "p99Ms" and "maxMs" time the press from the keypad's send
// to the transport's input sink. Argument 1: a keypad that takes one open, read through the one handle.
#include "HidNodeFarm.h"

#include "platform/hid/HidapiTransport.h"

#include <QTemporaryDir>

#include <hidapi/hidapi.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

void BM_KeyFromAKeypadAtRest(benchmark::State& state) {
    if (std::strcmp(hid_version_str(), "stand-in") != 0) {
        state.SkipWithError("the stand-in is not the hidapi in use");
        return;
    }
    QTemporaryDir scratch;
    HidNodeFarm farm(scratch.path().toStdString());
    farm.plug("keypad", 0x0FD9, 0x63, "MINI00000001");
    if (state.range(0) == 1)
        farm.setSingleOpen("keypad");
    platform::HidDeviceInfo info;
    info.path = QString::fromStdString(farm.path("keypad"));
    info.vendorId = 0x0FD9;
    info.productId = 0x63;
    platform::HidapiTransport transport(info);
    std::mutex mutex;
    std::condition_variable arrived;
    int received = 0;
    std::chrono::steady_clock::time_point arrival;
    transport.setInputSink([&](const QByteArray&) {
        std::lock_guard lock(mutex);
        arrival = std::chrono::steady_clock::now();
        ++received;
        arrived.notify_all();
    });
    if (!transport.open()) {
        state.SkipWithError("the keypad did not open");
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::unique_lock lock(mutex);
        const int before = received;
        const auto sent = std::chrono::steady_clock::now();
        lock.unlock();
        farm.sendInput("keypad", {1, uint8_t(latencies.size() % 2)});
        lock.lock();
        if (!arrived.wait_for(lock, std::chrono::seconds(5), [&] { return received > before; })) {
            state.SkipWithError("a press did not arrive");
            return;
        }
        const double ms = std::chrono::duration<double, std::milli>(arrival - sent).count();
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["medianMs"] = latencies[latencies.size() / 2];
    state.counters["p99Ms"] = latencies[latencies.size() * 99 / 100];
    state.counters["maxMs"] = latencies.back();
}

} // namespace

BENCHMARK(BM_KeyFromAKeypadAtRest)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
