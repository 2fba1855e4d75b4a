// The address sanitizer's allocation hooks, for counting what a stretch of code allocates. Clang ships
// their header; Debian's GCC ships only the runtime, where they are part of its stable interface.
// Include only in a sanitizer build.
#pragma once

#include <cstddef>

#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void* pointer);
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                              void (*freeHook)(const volatile void*));
}
#endif
