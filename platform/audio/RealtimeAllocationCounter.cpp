#include "RealtimeAllocationCounter.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <new>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#if defined(OMBREL_COUNT_REALTIME_ALLOCATIONS) && defined(__SANITIZE_ADDRESS__)
#include "platform/SanitizerAllocatorHooks.h"
#endif

namespace platform {

namespace {
std::atomic<uint64_t> gRealtimeAllocations{0};
std::atomic<bool> gCountedByTheBinary{false};
thread_local int tRealtimeDepth = 0;

[[maybe_unused]] inline void noteAllocation() {
    if (tRealtimeDepth > 0)
        gRealtimeAllocations.fetch_add(1, std::memory_order_relaxed);
}

#if defined(OMBREL_COUNT_REALTIME_ALLOCATIONS) && defined(__SANITIZE_ADDRESS__)
// Under the sanitizer every malloc, also from C libraries, passes this hook.
// OMBREL_REPORT_REALTIME_ALLOCATIONS=1 stops in a debugger at each of the first few, to show where.
const bool gReport = std::getenv("OMBREL_REPORT_REALTIME_ALLOCATIONS") != nullptr;
void mallocHook(const volatile void*, size_t) {
    if (tRealtimeDepth <= 0)
        return;
    noteAllocation();
    static std::atomic<int> reported{0};
    if (gReport && reported.fetch_add(1) < 5)
        std::raise(SIGTRAP);
}
void freeHook(const volatile void*) {}
struct HookInstaller {
    HookInstaller() { __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook); }
};
HookInstaller gHookInstaller;
#endif
} // namespace

bool RealtimeAllocationCounter::isEnabled() {
#ifdef OMBREL_COUNT_REALTIME_ALLOCATIONS
    return true;
#else
    return gCountedByTheBinary.load();
#endif
}

void RealtimeAllocationCounter::noteHeapCall() {
    noteAllocation();
}

void RealtimeAllocationCounter::setCountedByTheBinary() {
    gCountedByTheBinary.store(true);
}

uint64_t RealtimeAllocationCounter::count() {
    return gRealtimeAllocations.load();
}
void RealtimeAllocationCounter::resetCount() {
    gRealtimeAllocations.store(0);
}
bool RealtimeAllocationCounter::isRealtimeThread() {
    return tRealtimeDepth > 0;
}

RealtimeAllocationCounter::RealtimeScope::RealtimeScope() {
    ++tRealtimeDepth;
}
RealtimeAllocationCounter::RealtimeScope::~RealtimeScope() {
    --tRealtimeDepth;
}

} // namespace platform

#if defined(OMBREL_COUNT_REALTIME_ALLOCATIONS) && !defined(__SANITIZE_ADDRESS__)
// Without the sanitizer only C++ allocations are seen.
void* operator new(std::size_t size) {
    platform::noteAllocation();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#endif
