// A block routine built once for each processor a binary may meet, and the one the processor
// runs chosen at run time. On x86 there are two builds: for the baseline processor (SSE2) and
// for AVX2; elsewhere one, the baseline. The routine is written once, on the compilers' vector
// extensions, and is always inlined into each build, which then uses the instructions of its
// processor; every build gives the same bits.
#pragma once

namespace vl {

template <auto Run> struct ProcessorVariants;

// `Run` is the routine, an always-inlined function.
template <class Result, class... Args, Result (*Run)(Args...)> struct ProcessorVariants<Run> {
    using Routine = Result (*)(Args...);
    struct Variant {
        const char *name;
        Routine run;
        bool runs_here;
    };

    static Result baseline(Args... args) { return Run(args...); }
#if defined(__x86_64__) || defined(__i386__)
    __attribute__((target("avx2"))) static Result avx2(Args... args) { return Run(args...); }
#endif

    // The builds, best first, into `out` (room for four); returns how many.
    static int count(Variant *out) {
        int c = 0;
#if defined(__x86_64__) || defined(__i386__)
        out[c++] = {"avx2", avx2, __builtin_cpu_supports("avx2") != 0};
        out[c++] = {"sse2", baseline, true};
#else
        out[c++] = {"baseline", baseline, true};
#endif
        return c;
    }
    // The best build this processor runs.
    static Routine chosen() {
        Variant all[4];
        const int c = count(all);
        for (int i = 0; i < c; ++i)
            if (all[i].runs_here) return all[i].run;
        return baseline;
    }
};

// The name of the build `chosen()` picks on this processor.
inline const char *chosen_kernel_variant() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2") ? "avx2" : "sse2";
#else
    return "baseline";
#endif
}

}  // namespace vl
