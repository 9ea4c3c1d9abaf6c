// Block routines of the classes that map each sample through one function: out[k] = f(in[k])
// for k < n, where `in` and `out` are either the same memory or apart. Each kernel works on
// eight samples at once and loads them all before it stores any, so shared memory needs no
// check; a short block, or the end of one, goes through the same eight-sample code on a copy.
//
// Every kernel is built for each processor variant (processor_variants.h: SSE2 and AVX2 on x86),
// the processor deciding at run time which one the classes use. All give the same bits as the
// per-sample definition on every input, in either floating-point mode; the exhaustive checker
// (tests/exhaustive) proves it for every variant over all 2^32 inputs.
//
// Plain C++ with the compilers' vector extensions, nothing of the host: the checker includes
// this header as it is.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "numeric.h"
#include "processor_variants.h"

namespace vl {

typedef float f8 __attribute__((vector_size(32)));
typedef uint32_t u8 __attribute__((vector_size(32)));
typedef int32_t i8 __attribute__((vector_size(32)));
typedef double d8 __attribute__((vector_size(64)));

// Everything a kernel calls is inlined into the variant that runs it: a vector passed across a
// real call between code built for different processors would not arrive intact.
#define VL_KERNEL [[gnu::always_inline]] static inline
#define VL_LANES [[gnu::always_inline]] inline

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
// Comparisons give each lane all ones or all zeros. They are made on 128-bit pieces, which every
// variant compares natively: GCC compares a vector wider than the processor's lane by lane.
typedef float f4 __attribute__((vector_size(16)));
typedef uint32_t u4 __attribute__((vector_size(16)));
typedef int32_t i4 __attribute__((vector_size(16)));
typedef double d2 __attribute__((vector_size(16)));
typedef uint64_t q8 __attribute__((vector_size(64)));
typedef uint32_t u16 __attribute__((vector_size(64)));

template <class Op, class V> VL_KERNEL u8 compare_halves(V a, V b, Op op) {
    const auto a0 = __builtin_shufflevector(a, a, 0, 1, 2, 3), a1 = __builtin_shufflevector(a, a, 4, 5, 6, 7);
    const auto b0 = __builtin_shufflevector(b, b, 0, 1, 2, 3), b1 = __builtin_shufflevector(b, b, 4, 5, 6, 7);
    const i4 m0 = (i4)op(a0, b0), m1 = (i4)op(a1, b1);
    return (u8)__builtin_shufflevector(m0, m1, 0, 1, 2, 3, 4, 5, 6, 7);
}
template <class Op> VL_KERNEL u8 compare_quarters(d8 a, d8 b, Op op) {
    const i4 m0 = (i4)op(__builtin_shufflevector(a, a, 0, 1), __builtin_shufflevector(b, b, 0, 1));
    const i4 m1 = (i4)op(__builtin_shufflevector(a, a, 2, 3), __builtin_shufflevector(b, b, 2, 3));
    const i4 m2 = (i4)op(__builtin_shufflevector(a, a, 4, 5), __builtin_shufflevector(b, b, 4, 5));
    const i4 m3 = (i4)op(__builtin_shufflevector(a, a, 6, 7), __builtin_shufflevector(b, b, 6, 7));
    // A 64-bit lane's mask is two equal halves: one of them per lane.
    const i4 low = __builtin_shufflevector(m0, m1, 0, 2, 4, 6), high = __builtin_shufflevector(m2, m3, 0, 2, 4, 6);
    return (u8)__builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}
template <class V> VL_KERNEL u8 less(V a, V b) {
    return compare_halves(a, b, [](auto x, auto y) { return x < y; });
}
template <class V> VL_KERNEL u8 greater(V a, V b) {
    return compare_halves(a, b, [](auto x, auto y) { return x > y; });
}
template <class V> VL_KERNEL u8 greater_equal(V a, V b) {
    return compare_halves(a, b, [](auto x, auto y) { return x >= y; });
}
template <class V> VL_KERNEL u8 equal(V a, V b) {
    return compare_halves(a, b, [](auto x, auto y) { return x == y; });
}
VL_KERNEL u8 less(d8 a, d8 b) {
    return compare_quarters(a, b, [](d2 x, d2 y) { return x < y; });
}
VL_KERNEL u8 greater(d8 a, d8 b) {
    return compare_quarters(a, b, [](d2 x, d2 y) { return x > y; });
}
// An eight-lane mask over the 64-bit lanes of doubles, and the low halves of those lanes.
VL_KERNEL q8 wide_mask(u8 m) {
    return (q8)__builtin_shufflevector(m, m, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
}
VL_KERNEL u8 low_halves(q8 v) {
    const u16 halves = (u16)v;
    return __builtin_shufflevector(halves, halves, 0, 2, 4, 6, 8, 10, 12, 14);
}
VL_KERNEL f8 select(u8 m, f8 yes, f8 no) { return (f8)(((u8)yes & m) | ((u8)no & ~m)); }
VL_KERNEL d8 select(u8 m, d8 yes, d8 no) {
    const q8 wide = wide_mask(m);
    return (d8)(((q8)yes & wide) | ((q8)no & ~wide));
}
// Whether a four-lane mask is set in any lane, or in all: read as two 64-bit halves, two
// extractions rather than four.
typedef uint64_t q2 __attribute__((vector_size(16)));
VL_KERNEL bool any_lane(u4 m) {
    const q2 halves = (q2)m;
    return (halves[0] | halves[1]) != 0;
}
VL_KERNEL bool all_lanes(u4 m) {
    const q2 halves = (q2)m;
    return (halves[0] & halves[1]) == ~uint64_t(0);
}
VL_KERNEL f8 absolute(f8 x) { return (f8)((u8)x & 0x7FFFFFFFu); }
// NaN to 0 and an infinity to the largest finite float of its sign, on the bits alone: every
// other value, denormals included, passes whatever the floating-point mode. The tests are sign
// shifts of differences rather than comparisons, which no variant has to split: a magnitude
// above FLT_MAX's marks an infinity (or a NaN), whose bits less one are the largest finite float
// of its sign; one above infinity's marks a NaN, which becomes 0.
VL_KERNEL f8 fix_nan_inf(f8 x) {
    const i8 magnitude = (i8)((u8)x & 0x7FFFFFFFu);
    const u8 beyond_finite = (u8)((0x7F7FFFFF - magnitude) >> 31);
    const u8 nan = (u8)((0x7F800000 - magnitude) >> 31);
    return (f8)(((u8)x + beyond_finite) & ~nan);
}
// Each lane through a per-sample function: for what no vector formula gives exactly.
template <float (*F)(float)> VL_KERNEL f8 each(f8 x) {
    f8 y;
    for (int i = 0; i < 8; ++i) y[i] = F(x[i]);
    return y;
}

}  // namespace lanes

// A kernel with settings may give `spread()`: the same kernel with its settings already over the
// lanes. Built once per block, it keeps the compiler from rebuilding those lanes at every step.
template <class K, class = void> struct HasSpread : std::false_type {};
template <class K> struct HasSpread<K, std::void_t<decltype(std::declval<const K &>().spread())>> : std::true_type {};
template <class K> [[gnu::always_inline]] inline auto spread(const K &kernel) {
    if constexpr (HasSpread<K>::value) return kernel.spread();
    else return kernel;
}

// Runs kernel `k` over a block, eight samples a step; the last few go through a copy.
template <class K> [[gnu::always_inline]] inline void map_block(const K &kernel, const float *in, float *out, size_t n) {
    // A copy of the kernel's settings: stores to `out` cannot touch it, so they stay in registers.
    const auto k = spread(kernel);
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

// The builds of one kernel's block routine.
template <class K> using KernelVariants = ProcessorVariants<map_block<K>>;

namespace kernels {

using namespace lanes;

// The sign bit inverted, on the bits: NaN payloads and denormals come out intact.
struct Neg {
    VL_KERNEL f8 f(f8 x) { return (f8)((u8)x ^ 0x80000000u); }
    VL_LANES f8 operator()(f8 x) const { return f(x); }
};

struct Bitsafe {
    VL_LANES f8 operator()(f8 x) const { return fix_nan_inf(x); }
};

// Angle units: widened to double, multiplied, rounded to float once (turns to degrees in float).
template <const double &Factor> struct Angle {
    VL_LANES f8 operator()(f8 x) const { return narrow(widen(x) * splat_double(Factor)); }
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
    VL_LANES f8 operator()(f8 x) const { return x * splat(360.0f); }
};

// 1 / x in float; infinities become the largest finite floats and NaN 0.
struct Recip {
    VL_LANES f8 operator()(f8 x) const { return fix_nan_inf(splat(1.0f) / x); }
};

// 1 where the input is zero (either sign), else 0.
struct Not {
    VL_LANES f8 operator()(f8 x) const { return select(equal(x, splat(0.0f)), splat(1.0f), splat(0.0f)); }
};

// Unipolar 0 ... 1 onto bipolar -1 ... 1 and back, unclamped.
struct CtlToSig {
    VL_LANES f8 operator()(f8 x) const { return (x + x) - splat(1.0f); }
};
struct SigToCtl {
    VL_LANES f8 operator()(f8 x) const { return (x + splat(1.0f)) * splat(0.5f); }
};

// 1.5x - 0.5x^3 inside [-1, 1]: a = x * 3 * 0.5 in double, c = x (x x) in float, a - c 0.5 in
// double rounded to float; outside, the clipping level.
struct Softclip {
    VL_LANES f8 operator()(f8 x) const {
        const d8 linear = widen(x) * splat_double(3) * splat_double(0.5);
        const f8 cube = x * (x * x);
        const f8 curve = narrow(linear - widen(cube) * splat_double(0.5));
        const f8 clipped_low = select(less(x, splat(-1.0f)), splat(-1.0f), curve);
        return select(greater(x, splat(1.0f)), splat(1.0f), clipped_low);
    }
};

// fmodf per sample: no vector formula gives its bits.
inline float piwrap_sample(float x) { return WrapPosNegPi(x); }
struct Piwrap {
    VL_LANES f8 operator()(f8 x) const { return each<piwrap_sample>(x); }
};

// ---------------------------------------------------------------------------------------------
// amptodb~ and dbtoamp~: the math library's value in double, rounded to float once. Eight values
// are approximated in double to within about 2^-44 of the exact one; each rounds to the same
// float as the library's value unless it lies near a point halfway between two floats, and
// those lanes are done by the math library itself, with (for dbtoamp~) every lane outside the
// plain domain. amptodb~ gives the values outside its domain itself: they are fixed.

inline float amptodb_sample(float x) { return FixInf(AToDb(x)); }
inline float dbtoamp_sample(float x) { return FixInf(DbToA(x)); }

// The library's NaN for the logarithm of a negative number, asked once: one NaN for every
// negative input (the exhaustive checker holds every lane to the library), but which one depends
// on the library (glibc gives the positive quiet NaN, where the x86 processor's own is negative).
inline const float amptodb_of_negative = amptodb_sample(-1.0f);

// They work on four doubles at a time, the width AVX2 computes at once (SSE2 in two halves), so
// that nothing wider than the processor's registers is compared or shuffled.
typedef double d4 __attribute__((vector_size(32)));
typedef uint64_t q4 __attribute__((vector_size(32)));

namespace four {

VL_KERNEL d4 splat(double d) { return d4{d, d, d, d}; }
VL_KERNEL f4 splat4(float f) { return f4{f, f, f, f}; }
VL_KERNEL q4 wide(u4 m) { return (q4)__builtin_shufflevector(m, m, 0, 0, 1, 1, 2, 2, 3, 3); }
VL_KERNEL d4 select(u4 m, d4 yes, d4 no) {
    const q4 w = wide(m);
    return (d4)(((q4)yes & w) | ((q4)no & ~w));
}
VL_KERNEL f4 select(u4 m, f4 yes, f4 no) { return (f4)(((u4)yes & m) | ((u4)no & ~m)); }
// x > y for doubles as a mask over their 64-bit lanes, made on 128-bit pieces.
VL_KERNEL q4 wide_greater(d4 x, d4 y) {
    const q2 low = (q2)(__builtin_shufflevector(x, x, 0, 1) > __builtin_shufflevector(y, y, 0, 1));
    const q2 high = (q2)(__builtin_shufflevector(x, x, 2, 3) > __builtin_shufflevector(y, y, 2, 3));
    return __builtin_shufflevector(low, high, 0, 1, 2, 3);
}
// FixInf on the bits: an infinity's bits less one are the largest finite float of its sign.
VL_KERNEL f4 fix_inf(f4 x) { return (f4)((u4)x + (u4)(((u4)x & 0x7FFFFFFFu) == 0x7F800000u)); }

// Lanes whose double lies within 2^12 units of its last place of a point halfway between two
// floats (at most 2^-40 of the value, against an approximation error below 2^-44). The 29 bits
// a rounding to float drops sit in the low half of each double.
VL_KERNEL u4 near_float_midpoint(d4 r) {
    const u8 halves = (u8)r;
    const u4 low = __builtin_shufflevector(halves, halves, 0, 2, 4, 6) & 0x1FFFFFFFu;
    return (u4)(((low + (4096u - 0x10000000u)) >> 13) == 0u);
}

// c[0] + c[1] x + c[2] x^2 + ... by Estrin's scheme: the pairs c[2i] + c[2i+1] x, then the same
// over the pairs in x^2, and so on. Its steps are mostly independent of each other, so the
// processor overlaps them where Horner's rule waits for every step in turn.
template <size_t N> struct Coefficients {
    d4 c[N];
};
template <size_t I, size_t N> VL_KERNEL d4 pair(d4 x, const Coefficients<N> &p) {
    if constexpr (2 * I + 1 < N) return p.c[2 * I] + p.c[2 * I + 1] * x;
    else return p.c[2 * I];
}
template <size_t N, size_t... I>
VL_KERNEL Coefficients<sizeof...(I)> pairs(d4 x, const Coefficients<N> &p, std::index_sequence<I...>) {
    return {{pair<I>(x, p)...}};
}
template <size_t N> VL_KERNEL d4 estrin(d4 x, const Coefficients<N> &p) {
    if constexpr (N == 1) return p.c[0];
    else return estrin(x * x, pairs(x, p, std::make_index_sequence<(N + 1) / 2>{}));
}
template <class... C> VL_KERNEL d4 polynomial(d4 x, C... c) {
    return estrin(x, Coefficients<sizeof...(C)>{{splat(c)...}});
}

// 20 log10(x) = (e ln 2 + ln m) 20 / ln 10 for x = m 2^e, m within [sqrt 1/2, sqrt 2), and
// ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.172, by its series to s^15 (the rest is
// below 2^-44 of the value). The double carries a float denormal as a normal number, so every
// positive finite input is in the domain. The other inputs have fixed results: 0 gives
// -infinity, so -FLT_MAX; a NaN and +infinity pass (+infinity as FLT_MAX), quieted as the
// conversions to double and back quiet them; a negative number gives the library's NaN. The
// comparisons in float read a denormal as the conversion to double does: as zero when the host
// flushes denormals.
VL_KERNEL f4 amptodb(f4 x, u4 &redo) {
    const d4 d = __builtin_convertvector(x, d4);
    const u4 inside = (u4)(x > splat4(0.0f)) & (u4)(x < splat4(__builtin_inff()));
    const q4 bits = (q4)select(inside, d, splat(1.0));
    // The biased exponent as a double: its bits under those of 2^52, less 2^52.
    const d4 biased = (d4)((bits >> 52) | 0x4330000000000000u) - splat(4503599627370496.0);
    d4 m = (d4)((bits & 0x000FFFFFFFFFFFFFu) | 0x3FF0000000000000u);
    const q4 halve = wide_greater(m, splat(1.4142135623730951));
    m = (d4)((q4)m - (halve & 0x0010000000000000u));  // m / 2 on the exponent bits
    const d4 exponent = biased - splat(1023.0) + (d4)(halve & (q4)splat(1.0));
    const d4 s = (m - splat(1.0)) / (m + splat(1.0));
    // 20 log10(x) = e 20 log10(2) + s (40 / ln 10) (1 + s^2 / 3 + s^4 / 5 + ...)
    constexpr double k = 17.371779276130074;  // 40 / ln 10
    const d4 series = polynomial(s * s, k, k / 3, k / 5, k / 7, k / 9, k / 11, k / 13, k / 15);
    const d4 r = exponent * splat(6.020599913279624) + s * series;
    redo = near_float_midpoint(r);  // 0 for the lanes outside, which computed log 1
    const u4 zero = (u4)(x == splat4(0.0f)), negative = (u4)(x < splat4(0.0f));
    const f4 passed = fix_inf(x + x);
    const f4 edge = select(zero, splat4(-FLT_MAX), select(negative, splat4(amptodb_of_negative), passed));
    return select(inside, __builtin_convertvector(r, f4), edge);
}

// 10^(x/20) = 2^k 2^f for t = x log2(10) / 20 = k + f, k the nearest integer, |f| <= 1/2, and
// 2^f by its Taylor series to f^11 (the rest is below 2^-47). t, one product, is within a few
// units of its last place of (x / 20) log2(10), which is below 2^-45 of the result. Lanes whose k
// would leave the normal floats (overflow, denormal or zero results), and NaN and infinite
// inputs, go to the library: all lanes outside -752.5 ... 764.5 (k from -125 to 127).
VL_KERNEL f4 dbtoamp(f4 x, u4 &redo) {
    const u4 inside = (u4)(x >= splat4(-752.5f)) & (u4)(x <= splat4(764.5f));
    const d4 t = select(inside, __builtin_convertvector(x, d4) * splat(3.321928094887362 / 20), splat(0.0));
    // Adding 1.5 2^52 rounds to an integer, which then sits in the low bits.
    const d4 shifted = t + splat(6755399441055744.0);
    const d4 f = t - (shifted - splat(6755399441055744.0));
    const d4 p = polynomial(f, 1.0, 0.6931471805599453, 0.24022650695910072, 0.05550410866482158,
                            0.009618129107628477, 0.0013333558146428443, 0.0001540353039338161,
                            1.5252733804059841e-05, 1.321548679014431e-06, 1.01780860092397e-07,
                            7.054911620801123e-09, 4.4455382718708116e-10);
    const q4 scale = ((q4)shifted << 52) + (q4)splat(1.0);  // 2^k on the exponent bits
    const d4 r = p * (d4)scale;
    redo = ~inside | near_float_midpoint(r);
    return __builtin_convertvector(r, f4);
}

}  // namespace four

// Both halves of eight samples through `Half`; the lanes it marks are redone by `F`, the math
// library's per-sample definition.
template <f4 (*Half)(f4, u4 &), float (*F)(float)> VL_KERNEL f8 by_halves(f8 x) {
    u4 redo_low, redo_high;
    const f4 low = Half(__builtin_shufflevector(x, x, 0, 1, 2, 3), redo_low);
    const f4 high = Half(__builtin_shufflevector(x, x, 4, 5, 6, 7), redo_high);
    f8 y = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    if (any_lane(redo_low | redo_high)) {
        const u8 redo = __builtin_shufflevector(redo_low, redo_high, 0, 1, 2, 3, 4, 5, 6, 7);
        for (int i = 0; i < 8; ++i)
            if (redo[i]) y[i] = F(x[i]);
    }
    return y;
}

struct AmpToDb {
    VL_LANES f8 operator()(f8 x) const { return by_halves<four::amptodb, amptodb_sample>(x); }
};
struct DbToAmp {
    VL_LANES f8 operator()(f8 x) const { return by_halves<four::dbtoamp, dbtoamp_sample>(x); }
};

// ---------------------------------------------------------------------------------------------
// rounder~ and trunc~: a whole number through a 32-bit integer; a value outside that range is
// already whole (or infinite) and comes back as it is, and so does a NaN.

// Toward zero. x > -2147483649 and x < 2147483648 in double hold for exactly the floats from
// -2^31 up to the float below 2^31, which the test in float picks out.
VL_KERNEL f8 toward_zero(f8 x) {
    const u8 in_range = greater_equal(x, splat(-2147483648.0f)) & less(x, splat(2147483648.0f));
    const f8 safe = select(in_range, x, splat(0.0f));
    const f8 whole = __builtin_convertvector(__builtin_convertvector(safe, i8), f8);
    return select(in_range, whole, x);
}

// Halves away from zero: x + 0.5 (x - 0.5 below 0) in double, then toward zero. The sum's range
// test in double is the same test on x in float: the sum stays below 2^31 exactly for x below
// it, and above -2^31 - 1 exactly for x from -2^31 up.
VL_KERNEL f8 half_away(f8 x) {
    const u8 in_range = greater_equal(x, splat(-2147483648.0f)) & less(x, splat(2147483648.0f));
    const f8 half = select(greater_equal(x, splat(0.0f)), splat(0.5f), splat(-0.5f));
    const f8 safe_x = select(in_range, x, splat(0.0f));
    const d8 sum = widen(safe_x) + widen(half);
    const f8 whole = __builtin_convertvector(__builtin_convertvector(sum, i8), f8);
    return select(in_range, whole, x);
}

// Quantizing to whole numbers, and to `digits` decimals through the two factors: the scaled
// value made whole and multiplied by the reciprocal; a sample whose scaled value is infinite is
// kept as it is.
template <f8 (*Whole)(f8)> struct WholeNumbers {
    VL_LANES f8 operator()(f8 x) const { return Whole(x); }
};
template <f8 (*Whole)(f8)> struct Decimals {
    float multiplier, reciprocal;
    // The factors over the lanes, once per block: map_block runs this form.
    struct Spread {
        f8 multiplier, reciprocal;
        VL_LANES f8 operator()(f8 x) const {
            const f8 scaled = x * multiplier;
            const u8 overflowed = equal(absolute(scaled), splat(__builtin_inff()));
            return select(overflowed, x, Whole(scaled) * reciprocal);
        }
    };
    VL_LANES Spread spread() const { return Spread{splat(multiplier), splat(reciprocal)}; }
};

}  // namespace kernels
}  // namespace vl
