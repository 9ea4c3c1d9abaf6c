// Block routines of the classes that map each sample through one function: out[k] = f(in[k])
// for k < n, where `in` and `out` are either the same memory or apart. Each kernel works on
// eight samples at once and loads them all before it stores any, so shared memory needs no
// check; a short block, or the end of one, goes through the same eight-sample code on a copy.
//
// Every kernel is built twice on x86: for the baseline processor (SSE2) and for AVX2, and the
// processor decides at run time which one the classes use. Both give the same bits as the
// per-sample definition on every input, in either floating-point mode; the exhaustive checker
// (tests/exhaustive) proves it for every variant over all 2^32 inputs.
//
// Plain C++ with the compilers' vector extensions, nothing of the host: the checker includes
// this header as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "numeric.h"

namespace vl {

typedef float f8 __attribute__((vector_size(32)));
typedef uint32_t u8 __attribute__((vector_size(32)));
typedef int32_t i8 __attribute__((vector_size(32)));
typedef double d8 __attribute__((vector_size(64)));

#define VL_KERNEL [[gnu::always_inline]] static inline

namespace lanes {

VL_KERNEL f8 load(const float *p) {
    f8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
VL_KERNEL void store(float *p, f8 v) { std::memcpy(p, &v, sizeof v); }
VL_KERNEL f8 splat(float f) { return f8{f, f, f, f, f, f, f, f}; }
VL_KERNEL u8 splat_bits(uint32_t b) { return u8{b, b, b, b, b, b, b, b}; }
VL_KERNEL d8 splat_double(double d) { return d8{d, d, d, d, d, d, d, d}; }
VL_KERNEL d8 widen(f8 x) { return __builtin_convertvector(x, d8); }
VL_KERNEL f8 narrow(d8 x) { return __builtin_convertvector(x, f8); }
// A comparison's lanes (all ones or all zeros) as bits, and the choice they make.
VL_KERNEL u8 mask(i8 m) { return (u8)m; }
VL_KERNEL u8 mask(d8 a, d8 b, bool less) {  // a < b (less) or a > b, lane by lane
    typedef int64_t l8 __attribute__((vector_size(64)));
    l8 m = less ? (l8)(a < b) : (l8)(a > b);
    return (u8)__builtin_convertvector(m, i8);
}
VL_KERNEL f8 select(u8 m, f8 yes, f8 no) { return (f8)(((u8)yes & m) | ((u8)no & ~m)); }
VL_KERNEL f8 absolute(f8 x) { return (f8)((u8)x & 0x7FFFFFFFu); }
// NaN to 0 and an infinity to the largest finite float of its sign, on the bits alone: every
// other value, denormals included, passes whatever the floating-point mode.
VL_KERNEL f8 fix_nan_inf(f8 x) {
    const u8 bits = (u8)x;
    const u8 magnitude = bits & 0x7FFFFFFFu;
    const u8 nan = mask(magnitude > 0x7F800000u);
    const u8 inf = mask(magnitude == 0x7F800000u);
    const u8 largest = (bits & 0x80000000u) | 0x7F7FFFFFu;
    return (f8)((((bits & ~inf) | (largest & inf))) & ~nan);
}
VL_KERNEL f8 fix_inf(f8 x) {
    const u8 bits = (u8)x;
    const u8 inf = mask((bits & 0x7FFFFFFFu) == 0x7F800000u);
    return (f8)((bits & ~inf) | (((bits & 0x80000000u) | 0x7F7FFFFFu) & inf));
}
// Each lane through a per-sample function: for what no vector formula gives exactly.
template <float (*F)(float)> VL_KERNEL f8 each(f8 x) {
    f8 y;
    for (int i = 0; i < 8; ++i) y[i] = F(x[i]);
    return y;
}

}  // namespace lanes

// Runs kernel `k` over a block, eight samples a step; the last few go through a copy.
template <class K> [[gnu::always_inline]] inline void map_block(const K &k, const float *in, float *out, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) lanes::store(out + i, k(lanes::load(in + i)));
    if (i < n) {
        float rest[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        std::memcpy(rest, in + i, (n - i) * sizeof(float));
        lanes::store(rest, k(lanes::load(rest)));
        std::memcpy(out + i, rest, (n - i) * sizeof(float));
    }
}

template <class K> using BlockRoutine = void (*)(const K &, const float *, float *, size_t);

// The builds of one kernel the processor may run, best first.
template <class K> struct KernelVariants {
    static void baseline(const K &k, const float *in, float *out, size_t n) { map_block(k, in, out, n); }
#if defined(__x86_64__) || defined(__i386__)
    __attribute__((target("avx2"))) static void avx2(const K &k, const float *in, float *out, size_t n) {
        map_block(k, in, out, n);
    }
#endif
    struct Variant {
        const char *name;
        BlockRoutine<K> run;
        bool runs_here;
    };
    static int count(Variant *list) {
        int c = 0;
#if defined(__x86_64__) || defined(__i386__)
        list[c++] = {"avx2", avx2, __builtin_cpu_supports("avx2") != 0};
        list[c++] = {"sse2", baseline, true};
#else
        list[c++] = {"baseline", baseline, true};
#endif
        return c;
    }
    // The best variant this processor runs.
    static BlockRoutine<K> chosen() {
        Variant list[4];
        const int c = count(list);
        for (int i = 0; i < c; ++i)
            if (list[i].runs_here) return list[i].run;
        return baseline;
    }
};

// The name of the variant `chosen()` picks on this processor.
inline const char *chosen_kernel_variant() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2") ? "avx2" : "sse2";
#else
    return "baseline";
#endif
}

namespace kernels {

using namespace lanes;

// The sign bit inverted, on the bits: NaN payloads and denormals come out intact.
struct Neg {
    VL_KERNEL f8 f(f8 x) { return (f8)((u8)x ^ 0x80000000u); }
    f8 operator()(f8 x) const { return f(x); }
};

struct Bitsafe {
    f8 operator()(f8 x) const { return fix_nan_inf(x); }
};

// Angle units: widened to double, multiplied, rounded to float once (turns to degrees in float).
template <const double &Factor> struct Angle {
    f8 operator()(f8 x) const { return narrow(widen(x) * splat_double(Factor)); }
};
inline constexpr double deg_to_rad = 0.017453292519943295;
inline constexpr double deg_to_turn = 0.002777777777777778;
inline constexpr double rad_to_deg = 57.29577951308232;
inline constexpr double rad_to_turn = 0.15915494309189535;
inline constexpr double turn_to_rad = 6.283185307179586;
using DegToRad = Angle<deg_to_rad>;
using DegToTurn = Angle<deg_to_turn>;
using RadToDeg = Angle<rad_to_deg>;
using RadToTurn = Angle<rad_to_turn>;
using TurnToRad = Angle<turn_to_rad>;
struct TurnToDeg {
    f8 operator()(f8 x) const { return x * splat(360.0f); }
};

// 1 / x in float; infinities become the largest finite floats and NaN 0.
struct Recip {
    f8 operator()(f8 x) const { return fix_nan_inf(splat(1.0f) / x); }
};

// 1 where the input is zero (either sign), else 0.
struct Not {
    f8 operator()(f8 x) const { return select(mask(x == splat(0.0f)), splat(1.0f), splat(0.0f)); }
};

// Unipolar 0 ... 1 onto bipolar -1 ... 1 and back, unclamped.
struct CtlToSig {
    f8 operator()(f8 x) const { return (x + x) - splat(1.0f); }
};
struct SigToCtl {
    f8 operator()(f8 x) const { return (x + splat(1.0f)) * splat(0.5f); }
};

// 1.5x - 0.5x^3 inside [-1, 1]: a = x * 3 * 0.5 in double, c = x (x x) in float, a - c 0.5 in
// double rounded to float; outside, the clipping level.
struct Softclip {
    f8 operator()(f8 x) const {
        const d8 linear = widen(x) * splat_double(3) * splat_double(0.5);
        const f8 cube = x * (x * x);
        const f8 curve = narrow(linear - widen(cube) * splat_double(0.5));
        const f8 clipped_low = select(mask(x < splat(-1.0f)), splat(-1.0f), curve);
        return select(mask(x > splat(1.0f)), splat(1.0f), clipped_low);
    }
};

// fmodf per sample: no vector formula gives its bits.
inline float piwrap_sample(float x) { return WrapPosNegPi(x); }
struct Piwrap {
    f8 operator()(f8 x) const { return each<piwrap_sample>(x); }
};

inline float amptodb_sample(float x) { return FixInf(AToDb(x)); }
inline float dbtoamp_sample(float x) { return FixInf(DbToA(x)); }
struct AmpToDb {
    f8 operator()(f8 x) const { return each<amptodb_sample>(x); }
};
struct DbToAmp {
    f8 operator()(f8 x) const { return each<dbtoamp_sample>(x); }
};

// ---------------------------------------------------------------------------------------------
// rounder~ and trunc~: a whole number through a 32-bit integer; a value outside that range is
// already whole (or infinite) and comes back as it is, and so does a NaN.

// Toward zero. x > -2147483649 and x < 2147483648 in double hold for exactly the floats from
// -2^31 up to the float below 2^31, which the test in float picks out.
VL_KERNEL f8 toward_zero(f8 x) {
    const u8 in_range = mask(x >= splat(-2147483648.0f)) & mask(x < splat(2147483648.0f));
    const f8 safe = select(in_range, x, splat(0.0f));
    const f8 whole = __builtin_convertvector(__builtin_convertvector(safe, i8), f8);
    return select(in_range, whole, x);
}

// Halves away from zero: x + 0.5 (x - 0.5 below 0) in double, then toward zero. The sum's range
// test in double is the same test on x in float: the sum stays below 2^31 exactly for x below
// it, and above -2^31 - 1 exactly for x from -2^31 up.
VL_KERNEL f8 half_away(f8 x) {
    const u8 in_range = mask(x >= splat(-2147483648.0f)) & mask(x < splat(2147483648.0f));
    const f8 half = select(mask(x >= splat(0.0f)), splat(0.5f), splat(-0.5f));
    const f8 safe_x = select(in_range, x, splat(0.0f));
    const d8 sum = widen(safe_x) + widen(half);
    const f8 whole = __builtin_convertvector(__builtin_convertvector(sum, i8), f8);
    return select(in_range, whole, x);
}

// Quantizing to whole numbers, and to `digits` decimals through the two factors: the scaled
// value made whole and multiplied by the reciprocal; a sample whose scaled value is infinite is
// kept as it is.
template <f8 (*Whole)(f8)> struct WholeNumbers {
    f8 operator()(f8 x) const { return Whole(x); }
};
template <f8 (*Whole)(f8)> struct Decimals {
    float multiplier, reciprocal;
    f8 operator()(f8 x) const {
        const f8 scaled = x * splat(multiplier);
        const u8 overflowed = mask(absolute(scaled) == splat(__builtin_inff()));
        return select(overflowed, x, Whole(scaled) * splat(reciprocal));
    }
};

}  // namespace kernels
}  // namespace vl
