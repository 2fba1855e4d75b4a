// Takes over malloc and its kin in this test binary and passes each call on to the C library's own, so
// that the render threads' heap calls are counted in every build, not only the sanitizer's (which takes
// these functions over itself, and counts through its hook).
#include "platform/audio/RealtimeAllocationCounter.h"

#include <cerrno>
#include <cstddef>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) &&                                       \
    !defined(OMBREL_COUNT_REALTIME_ALLOCATIONS)

extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* pointer);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) {
    platform::RealtimeAllocationCounter::noteHeapCall();
    return __libc_malloc(size);
}
void free(void* pointer) {
    if (pointer)
        platform::RealtimeAllocationCounter::noteHeapCall();
    __libc_free(pointer);
}
void* calloc(std::size_t count, std::size_t size) {
    platform::RealtimeAllocationCounter::noteHeapCall();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
    platform::RealtimeAllocationCounter::noteHeapCall();
    return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    platform::RealtimeAllocationCounter::noteHeapCall();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* pointer = memalign(alignment, size);
    if (!pointer)
        return ENOMEM;
    *out = pointer;
    return 0;
}
}

namespace {
[[maybe_unused]] const bool gCounting = (platform::RealtimeAllocationCounter::setCountedByTheBinary(), true);
}

#endif
