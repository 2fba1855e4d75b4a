/*
 * Keeps a process-wide running total of allocated bytes and its peak, fed by the sanitizer's hooks
 * or by a counting allocator through allocated() and released(). measure() restarts the peak at
 * the current total, runs the reading and takes differences; judge() compares the result with
 * limits scaled to the input, and overShare() joins the two with one retry. The counters are
 * atomic because any thread may allocate, but two overlapping measurements would disturb each
 * other's peak.
 */
#include "CostOracle.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature, GCC through __SANITIZE_ADDRESS__; where both hold, defining
// the macro twice with the same value is allowed.
#define OMBREL_COST_SANITIZER_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OMBREL_COST_SANITIZER_HOOKS 1
#endif

#ifdef OMBREL_COST_SANITIZER_HOOKS
#include "platform/SanitizerAllocatorHooks.h"
#endif

namespace costoracle {

namespace {

// Blocks given before counting began may be freed after it, so the total means little by itself;
// measure() uses only differences.
std::atomic<int64_t> gAllocated{0};
std::atomic<int64_t> gPeak{0};
std::atomic<bool> gCounting{false};

// Counts this thread's CPU time only: waiting adds nothing, and neither does work handed to
// another thread.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace

// Called by the allocator of this build for every block given and taken back.
void allocated(int64_t bytes) {
    // fetch_add returns the old total, so the bytes are added again to get the new one.
    const int64_t now = gAllocated.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak. With now at 120 and peak at 100, the loop stops if another
    // thread has meanwhile stored 150.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
void released(int64_t bytes) {
    gAllocated.fetch_sub(bytes, std::memory_order_relaxed);
}
void countingAllocatorLinked() {
    gCounting = true;
}

#ifdef OMBREL_COST_SANITIZER_HOOKS
namespace {
void onMalloc(const volatile void*, size_t size) {
    allocated(int64_t(size));
}
void onFree(const volatile void* pointer) {
    if (pointer)
        released(int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(pointer))));
}
// Initialised before main() runs, so the hooks are in place before the first measurement.
const bool kHooked = [] {
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
    countingAllocatorLinked();
    return true;
}();
} // namespace
#endif

bool countsAllocations() {
    return gCounting.load();
}

Cost measure(const std::function<void()>& reading) {
    const int64_t before = gAllocated.load(std::memory_order_relaxed);
    // An earlier, higher peak must not be charged to this reading. From 1000 bytes, a peak of 5000
    // gives a cost of 4000.
    gPeak.store(before, std::memory_order_relaxed);
    const double began = threadCpuSeconds();
    reading();
    Cost cost;
    cost.cpuSeconds = threadCpuSeconds() - began;
    cost.peakBytes = std::max<int64_t>(0, gPeak.load(std::memory_order_relaxed) - before);
    return cost;
}

std::string judge(const Cost& cost, size_t inputBytes, const Limits& limits, double slowdown) {
    // With 0.1 s fixed, 0.001 s per byte, 200 bytes and a slowdown of 2, the limit is (0.1 + 0.2)
    // * 2 = 0.6 s. Memory is not stretched.
    const double seconds = (limits.seconds + limits.secondsPerByte * double(inputBytes)) * slowdown;
    const double bytes = double(limits.bytes) + limits.bytesPerByte * double(inputBytes);
    char text[256];
    if (cost.cpuSeconds > seconds) {
        std::snprintf(text, sizeof text, "%.3f s of CPU for %zu bytes, beyond %.3f s", cost.cpuSeconds,
                      inputBytes, seconds);
        return text;
    }
    // Without a counter peakBytes stays 0, so only time is judged. Time comes first: an input
    // beyond both limits is reported for CPU alone.
    if (countsAllocations() && double(cost.peakBytes) > bytes) {
        std::snprintf(text, sizeof text, "%lld bytes allocated at once for %zu bytes, beyond %.0f",
                      static_cast<long long>(cost.peakBytes), inputBytes, bytes);
        return text;
    }
    return {};
}

std::string overShare(const std::function<void()>& reading, size_t inputBytes, const Limits& limits,
                      double slowdown, Cost* cost) {
    Cost measured = measure(reading);
    std::string over = judge(measured, inputBytes, limits, slowdown);
    if (!over.empty()) {
        // The second measurement replaces the first entirely, so the reading must be repeatable.
        measured = measure(reading);
        over = judge(measured, inputBytes, limits, slowdown);
    }
    if (cost)
        *cost = measured;
    return over;
}

} // namespace costoracle
