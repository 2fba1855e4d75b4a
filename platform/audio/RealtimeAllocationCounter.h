// Counts heap allocations made on threads that are inside a render scope: through the sanitizer's hook or
// operator new (CMake option OMBREL_COUNT_REALTIME_ALLOCATIONS), or through a malloc that a test binary takes
// over and reports with noteHeapCall. Render threads open a RealtimeScope around each callback; any thread
// may read.
#pragma once

#include <cstdint>

namespace platform {

class RealtimeAllocationCounter {
public:
    // True when the build or the binary counts allocations; otherwise count() stays 0.
    static bool isEnabled();
    // For a malloc taken over by the binary: counts the call when this thread renders. Allocates nothing.
    static void noteHeapCall();
    static void setCountedByTheBinary();
    static uint64_t count();
    static void resetCount();

    // Marks the current thread as a render thread for its lifetime, and flushes denormal floats to zero
    // meanwhile (decaying filter tails would otherwise slow the render down many times); nests.
    class RealtimeScope {
    public:
        RealtimeScope();
        ~RealtimeScope();
        RealtimeScope(const RealtimeScope&) = delete;
        RealtimeScope& operator=(const RealtimeScope&) = delete;

    private:
        unsigned mSavedFloatControl = 0;
    };

    static bool isRealtimeThread();
};

} // namespace platform
