// Block routines of the classes that map a pair of signals through one function:
// out[k] = f(a[k], b[k]) for k < n, where `out` may be the memory of `a` or of `b`. As with the
// per-sample kernels, eight lanes are loaded from both inputs before any is stored, a short block
// or the end of one goes through the same code on a copy, and every kernel is built for each
// processor variant, the processor choosing at run time. Each gives the bits of its per-sample
// definition on every input, in either floating-point mode (tests/unit/pair_kernels_test.cpp).
//
// Plain C++ with the compilers' vector extensions, nothing of the host.
#pragma once

#include "sample_kernels.h"

namespace vl {

template <class K>
[[gnu::always_inline]] inline void map_pair_block(const K &k, const float *a, const float *b, float *out, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) lanes::store(out + i, k(lanes::load(a + i), lanes::load(b + i)));
    if (i < n) {
        float ra[8] = {0, 0, 0, 0, 0, 0, 0, 0}, rb[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        std::memcpy(ra, a + i, (n - i) * sizeof(float));
        std::memcpy(rb, b + i, (n - i) * sizeof(float));
        lanes::store(ra, k(lanes::load(ra), lanes::load(rb)));
        std::memcpy(out + i, ra, (n - i) * sizeof(float));
    }
}

template <class K> using PairRoutine = void (*)(const K &, const float *, const float *, float *, size_t);

// The builds of one pair kernel's block routine.
template <class K> using PairKernelVariants = ProcessorVariants<map_pair_block<K>>;

namespace kernels {

// ComplexAbsolute of (re, im): every lane computes the ratio of the smaller part to the larger,
// the double square root and the product, and the choices become selections, so nothing
// branches on the data. The operations and their order are those of the per-sample routine;
// only the lanes a choice discards do work that the routine skips.
struct ComplexAbs {
    VL_KERNEL d4 root(d4 x) {
        d4 r;
        for (int i = 0; i < 4; ++i) r[i] = __builtin_sqrt(x[i]);
        return r;
    }
    // (double)larger * sqrt(1.0 + (double)t2), rounded to float, for four lanes.
    VL_KERNEL f4 scale(f4 larger, f4 t2) {
        const d4 one = {1.0, 1.0, 1.0, 1.0};
        const d4 product = __builtin_convertvector(larger, d4) * root(one + __builtin_convertvector(t2, d4));
        return __builtin_convertvector(product, f4);
    }
    VL_LANES f8 operator()(f8 re, f8 im) const {
        using namespace lanes;
        const f8 a = absolute(re), b = absolute(im);
        const u8 real_larger = greater(a, b);
        const f8 t = select(real_larger, im, re) / select(real_larger, re, im);
        const f8 t2 = t * t;
        const f8 larger = select(real_larger, a, b);
        const f4 low = scale(__builtin_shufflevector(larger, larger, 0, 1, 2, 3), __builtin_shufflevector(t2, t2, 0, 1, 2, 3));
        const f4 high = scale(__builtin_shufflevector(larger, larger, 4, 5, 6, 7), __builtin_shufflevector(t2, t2, 4, 5, 6, 7));
        // A NaN larger part (a NaN imaginary part) makes both factors NaN, and which NaN a product
        // keeps depends on the order the compiler gives its operands. The class keeps the larger
        // part's, quieted, as the routine compiled on its own does (x86 keeps the first operand's),
        // and says so here rather than leave it to the compiler.
        const u8 larger_nan = ~equal(larger, larger);
        const f8 quiet_larger = (f8)((u8)larger | 0x00400000u);
        const f8 scaled = select(larger_nan, quiet_larger, __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7));
        const f8 zero = splat(0.0f);
        return select(equal(re, zero), b, select(equal(im, zero), a, scaled));
    }
};

}  // namespace kernels
}  // namespace vl
