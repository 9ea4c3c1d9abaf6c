// Preloaded into the host (LD_PRELOAD) to show what runs on the audio path. While the DSP chain
// runs (between the probe marks' perform routines, see marks.cpp) it records every call to the
// allocator, to locks and to system calls that can block, with the label of the mark whose
// section was running; outside that window it only forwards. It also times each section in CPU
// time of the thread, for the block-cost benchmark.
//
// Nothing here may allocate or lock while armed: records go into fixed static storage, and the
// report is written when the process ends, to the file named by VLRT_REPORT.
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "../harness/libc_allocator.h"

namespace {

struct Record {
    const char *label;
    long tick;
    const char *kind;
    void *caller;
};

constexpr int max_records = 4096;
Record records[max_records];
int record_count = 0;
long dropped = 0;

// The audio thread while it is inside the chain; other threads are never counted.
thread_local bool armed = false;
thread_local bool inside = false;  // a call made while recording one (never recorded twice)
const char *current_label = "";
long current_tick = -1;

void note(const char *kind, void *caller) {
    if (!armed || inside) return;
    inside = true;
    if (record_count < max_records) records[record_count++] = {current_label, current_tick, kind, caller};
    else ++dropped;
    inside = false;
}

// Sections: per label, how many ran and (when VLRT_TIMING is set) the CPU time of each, in
// storage taken once at start-up.
constexpr int max_labels = 256;
constexpr long samples_per_label = 1L << 16;
struct Section {
    const char *label;
    long count, timed;
};
Section sections[max_labels];
int section_count = 0;
float *samples = nullptr;  // ns; label i owns samples[i * samples_per_label ...]
bool timing = false;
int running = -1;  // sections[] index of the section running
long running_start = 0;
bool running_ran = false;  // a [vlrt_ran~] ran in it: its context ran a block

long thread_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

template <class F>
F next(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// ---- the marks' interface, found with dlsym(RTLD_DEFAULT)

extern "C" __attribute__((visibility("default"))) void vlrt_mark(const char *label, int first, int last) {
    long now = timing ? thread_ns() : 0;
    if (timing && running >= 0 && running_ran && sections[running].timed < samples_per_label)
        samples[running * samples_per_label + sections[running].timed++] = static_cast<float>(now - running_start);
    running_ran = false;
    if (first) {
        armed = true;
        ++current_tick;
    }
    current_label = label;
    if (last) armed = false;
    running = -1;
    if (!last) {
        for (int i = 0; i < section_count && running < 0; ++i)
            if (sections[i].label == label) running = i;
        if (running < 0 && section_count < max_labels) sections[running = section_count++] = {label, 0, 0};
        if (running >= 0) ++sections[running].count;
    }
    if (timing) running_start = thread_ns();
}

extern "C" __attribute__((visibility("default"))) void vlrt_ran() { running_ran = true; }

__attribute__((constructor)) static void vlrt_start() {
    if (std::getenv("VLRT_TIMING")) {
        samples = static_cast<float *>(__libc_malloc(sizeof(float) * max_labels * samples_per_label));
        timing = samples != nullptr;
    }
}

__attribute__((destructor)) static void vlrt_report() {
    armed = false;
    const char *path = std::getenv("VLRT_REPORT");
    if (!path) return;
    FILE *f = std::fopen(path, "w");
    if (!f) return;
    for (int i = 0; i < record_count; ++i) {
        Dl_info info{};
        const char *where = "?";
        if (dladdr(records[i].caller, &info) && info.dli_fname) {
            where = std::strrchr(info.dli_fname, '/') ? std::strrchr(info.dli_fname, '/') + 1 : info.dli_fname;
        }
        std::fprintf(f, "call %s %ld %s %s%s%s\n", records[i].label, records[i].tick, records[i].kind, where,
                     info.dli_sname ? ":" : "", info.dli_sname ? info.dli_sname : "");
    }
    if (dropped) std::fprintf(f, "dropped %ld\n", dropped);
    for (int i = 0; i < section_count; ++i) {
        std::fprintf(f, "sections %s %ld\n", sections[i].label, sections[i].count);
        if (!timing) continue;
        std::fprintf(f, "time %s", sections[i].label);
        for (long k = 0; k < sections[i].timed; ++k)
            std::fprintf(f, " %.0f", samples[i * samples_per_label + k]);
        std::fprintf(f, "\n");
    }
    std::fprintf(f, "ticks %ld\n", current_tick + 1);
    std::fclose(f);
}

// ---- the allocator

#define CALLER __builtin_return_address(0)

extern "C" void *malloc(size_t n) {
    note("malloc", CALLER);
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t size) {
    note("calloc", CALLER);
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t n) {
    note("realloc", CALLER);
    return __libc_realloc(p, n);
}
extern "C" void free(void *p) {
    if (p) note("free", CALLER);
    __libc_free(p);
}
extern "C" void *memalign(size_t alignment, size_t n) {
    note("memalign", CALLER);
    return __libc_memalign(alignment, n);
}
extern "C" void *aligned_alloc(size_t alignment, size_t n) {
    note("aligned_alloc", CALLER);
    return __libc_memalign(alignment, n);
}
extern "C" int posix_memalign(void **out, size_t alignment, size_t n) {
    note("posix_memalign", CALLER);
    void *p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

void *operator new(size_t n) {
    note("operator new", CALLER);
    if (void *p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) {
    note("operator new[]", CALLER);
    if (void *p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new(size_t n, const std::nothrow_t &) noexcept {
    note("operator new", CALLER);
    return __libc_malloc(n ? n : 1);
}
void *operator new[](size_t n, const std::nothrow_t &) noexcept {
    note("operator new[]", CALLER);
    return __libc_malloc(n ? n : 1);
}
void operator delete(void *p) noexcept {
    if (p) note("operator delete", CALLER);
    __libc_free(p);
}
void operator delete[](void *p) noexcept {
    if (p) note("operator delete[]", CALLER);
    __libc_free(p);
}
void operator delete(void *p, size_t) noexcept {
    if (p) note("operator delete", CALLER);
    __libc_free(p);
}
void operator delete[](void *p, size_t) noexcept {
    if (p) note("operator delete[]", CALLER);
    __libc_free(p);
}

// ---- locks

#define FORWARD(ret, name, params, args)                              \
    extern "C" ret name params {                                      \
        note(#name, CALLER);                                          \
        static auto real = next<ret(*) params>(#name);                \
        return real args;                                             \
    }

FORWARD(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
FORWARD(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
FORWARD(int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec *t), (m, t))
FORWARD(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
FORWARD(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
FORWARD(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t *m), (c, m))
FORWARD(int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t *m, const struct timespec *t), (c, m, t))
FORWARD(int, pthread_spin_lock, (pthread_spinlock_t * l), (l))
FORWARD(int, sem_wait, (sem_t * s), (s))
FORWARD(int, sem_timedwait, (sem_t * s, const struct timespec *t), (s, t))

// ---- system calls that can block: file and pipe I/O, waiting, sleeping

FORWARD(ssize_t, read, (int fd, void *buf, size_t n), (fd, buf, n))
FORWARD(ssize_t, write, (int fd, const void *buf, size_t n), (fd, buf, n))
FORWARD(ssize_t, pread, (int fd, void *buf, size_t n, off_t o), (fd, buf, n, o))
FORWARD(ssize_t, pwrite, (int fd, const void *buf, size_t n, off_t o), (fd, buf, n, o))
FORWARD(int, close, (int fd), (fd))
FORWARD(int, fsync, (int fd), (fd))
FORWARD(int, poll, (struct pollfd * fds, nfds_t n, int t), (fds, n, t))
FORWARD(int, select, (int n, fd_set *r, fd_set *w, fd_set *e, struct timeval *t), (n, r, w, e, t))
FORWARD(int, nanosleep, (const struct timespec *a, struct timespec *b), (a, b))
FORWARD(int, clock_nanosleep, (clockid_t c, int f, const struct timespec *a, struct timespec *b), (c, f, a, b))
FORWARD(int, usleep, (useconds_t u), (u))
FORWARD(unsigned, sleep, (unsigned s), (s))
FORWARD(FILE *, fopen, (const char *p, const char *m), (p, m))
FORWARD(FILE *, popen, (const char *c, const char *m), (c, m))
FORWARD(size_t, fwrite, (const void *p, size_t s, size_t n, FILE *f), (p, s, n, f))
FORWARD(size_t, fread, (void *p, size_t s, size_t n, FILE *f), (p, s, n, f))
FORWARD(int, fputs, (const char *s, FILE *f), (s, f))
FORWARD(int, fflush, (FILE * f), (f))
FORWARD(int, vfprintf, (FILE * f, const char *fmt, va_list a), (f, fmt, a))

extern "C" int open(const char *path, int flags, ...) {
    note("open", CALLER);
    static auto real = next<int (*)(const char *, int, ...)>("open");
    va_list a;
    va_start(a, flags);
    int mode = va_arg(a, int);
    va_end(a);
    return real(path, flags, mode);
}
extern "C" int openat(int dir, const char *path, int flags, ...) {
    note("openat", CALLER);
    static auto real = next<int (*)(int, const char *, int, ...)>("openat");
    va_list a;
    va_start(a, flags);
    int mode = va_arg(a, int);
    va_end(a);
    return real(dir, path, flags, mode);
}
extern "C" int fprintf(FILE *f, const char *fmt, ...) {
    note("fprintf", CALLER);
    va_list a;
    va_start(a, fmt);
    static auto real = next<int (*)(FILE *, const char *, va_list)>("vfprintf");
    int r = real(f, fmt, a);
    va_end(a);
    return r;
}
