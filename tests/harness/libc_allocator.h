// The C library's own allocator entries, for the preloaded shims that stand in for malloc and
// friends and pass the calls they allow on to the real ones.
#pragma once

#include <cstddef>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);
}
