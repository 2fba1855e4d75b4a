// Counts every block the process allocates, for the cost oracle, in a build without a sanitizer (whose own
// hooks count there): glibc's allocator under the standard names, each block's usable size added and taken.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace costoracle {
void allocated(int64_t bytes);
void released(int64_t bytes);
void countingAllocatorLinked();
namespace {
const bool kLinked = [] {
    countingAllocatorLinked();
    return true;
}();
void* counted(void* block) {
    if (block)
        allocated(int64_t(malloc_usable_size(block)));
    return block;
}
void uncount(void* block) {
    if (block)
        released(int64_t(malloc_usable_size(block)));
}
} // namespace
} // namespace costoracle

using costoracle::counted;
using costoracle::uncount;

extern "C" {

void* malloc(size_t size) {
    return counted(__libc_malloc(size));
}

void free(void* block) {
    uncount(block);
    __libc_free(block);
}

void* calloc(size_t count, size_t size) {
    return counted(__libc_calloc(count, size));
}

void* realloc(void* block, size_t size) {
    uncount(block);
    void* moved = __libc_realloc(block, size);
    // A failed reallocation leaves the old block as it was.
    if (!moved && block && size > 0) {
        counted(block);
        return nullptr;
    }
    return counted(moved);
}

void* memalign(size_t alignment, size_t size) {
    return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) {
    return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    void* block = __libc_memalign(alignment, size);
    if (!block)
        return 12; // ENOMEM
    *out = counted(block);
    return 0;
}

void* valloc(size_t size) {
    return counted(__libc_memalign(4096, size));
}

void* pvalloc(size_t size) {
    return counted(__libc_memalign(4096, (size + 4095) & ~size_t(4095)));
}
}

#endif
