// Preloaded into the host (LD_PRELOAD) by a case with a heap budget: the allocator refuses any
// request that would take the bytes the process holds past VLT_HEAP_BUDGET, so a test can make
// an allocation fail on any processor. (An address-space limit does the same natively, but a
// host under qemu-user shares its address space with the emulator, which the limit counts too.)
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "libc_allocator.h"

namespace {

std::atomic<size_t> held{0};
size_t budget = SIZE_MAX;

__attribute__((constructor)) void read_budget() {
    if (const char *text = std::getenv("VLT_HEAP_BUDGET")) budget = std::strtoull(text, nullptr, 10);
}

bool fits(size_t more) { return more <= budget && held.load() <= budget - more; }

void *counted(void *p) {
    if (p) held += malloc_usable_size(p);
    return p;
}

void *refused() {
    errno = ENOMEM;
    return nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void *malloc(size_t n) {
    return fits(n) ? counted(__libc_malloc(n)) : refused();
}

__attribute__((visibility("default"))) void free(void *p) {
    if (p) held -= malloc_usable_size(p);
    __libc_free(p);
}

__attribute__((visibility("default"))) void *calloc(size_t count, size_t n) {
    if (n && count > SIZE_MAX / n) return refused();
    return fits(count * n) ? counted(__libc_calloc(count, n)) : refused();
}

__attribute__((visibility("default"))) void *realloc(void *p, size_t n) {
    if (!p) return malloc(n);
    const size_t old = malloc_usable_size(p);
    if (n > old && !fits(n - old)) return refused();
    void *moved = __libc_realloc(p, n);
    if (moved || n == 0) held -= old;
    return counted(moved);
}

__attribute__((visibility("default"))) void *memalign(size_t alignment, size_t n) {
    return fits(n) ? counted(__libc_memalign(alignment, n)) : refused();
}

__attribute__((visibility("default"))) void *aligned_alloc(size_t alignment, size_t n) {
    return memalign(alignment, n);
}

__attribute__((visibility("default"))) int posix_memalign(void **out, size_t alignment, size_t n) {
    void *p = memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"
