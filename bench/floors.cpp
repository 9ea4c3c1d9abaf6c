// The floor of the classes that call the math library once per bin: a plain loop of that call
// alone over a block of noise, in ns per call (the fastest of many timed passes, which a busy
// machine disturbs least). Compare with the rows of cartophase~, cartopolar~, cartofreq~,
// polartocar~ and freqtocar~ in ns per sample (one sample is one bin).
//   vorlane-floors [atan2f|sincosf] [passes]   one loop only, e.g. under callgrind
#include <math.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static double seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

int main(int argc, char **argv) {
    const size_t n = 1024;
    const char *only = argc > 1 ? argv[1] : nullptr;
    const long passes = argc > 2 ? std::atol(argv[2]) : 20000;
    std::vector<float> a(n), b(n), out0(n), out1(n);
    unsigned state = 1;
    for (size_t k = 0; k < n; ++k) {
        state = state * 1664525u + 1013904223u;
        a[k] = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
        state = state * 1664525u + 1013904223u;
        b[k] = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
    struct Loop {
        const char *name;
        void (*run)(const float *, const float *, float *, float *, size_t);
    };
    const Loop loops[] = {
        {"atan2f", [](const float *x, const float *y, float *o, float *, size_t count) {
             for (size_t k = 0; k < count; ++k) o[k] = atan2f(y[k], x[k]);
         }},
        {"sincosf", [](const float *x, const float *, float *s, float *c, size_t count) {
             for (size_t k = 0; k < count; ++k) sincosf(x[k] * 4, &s[k], &c[k]);
         }},
    };
    for (const auto &loop : loops) {
        if (only && std::strcmp(only, loop.name)) continue;
        double best = 1e30;
        for (long p = 0; p < passes; ++p) {
            const double start = seconds();
            loop.run(a.data(), b.data(), out0.data(), out1.data(), n);
            const double took = seconds() - start;
            if (took < best) best = took;
        }
        std::printf("%-8s %.2f ns per call (fastest of %ld passes over %zu bins; check %g)\n", loop.name,
                    best * 1e9 / n, passes, n, static_cast<double>(out0[n / 2] + out1[n / 3]));
    }
    return 0;
}
