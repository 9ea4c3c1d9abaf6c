// The sum over partitions of a partitioned convolution: for every sample j,
//   re[j] = sum over k = 0 ... P-1 of (hr * cr - hi * ci)
//   im[j] = sum over k = 0 ... P-1 of (cr * hi + hr * ci)
// taken in that order from +0, with hr, hi sample j of history slot k and cr, ci sample j of
// partition k of the spectra (partition k at k * n). The history is a ring of P blocks of n
// samples whose slot 0 is block `newest`.
//
// Each sample gets the same float operations in the same order in every build, so the results
// are identical to the plain loop; the processor only decides how many samples go at once. The
// loops are plain so that the compiler vectorizes them, once for x86-64 (SSE2) and once for AVX2,
// chosen at run time. No contraction into fused multiply-adds (the build forbids it, and the AVX2
// build does not enable FMA).
#pragma once

#include <cstddef>

namespace vl {
namespace partition_sums_detail {

#define VL_SUMS_INLINE inline __attribute__((always_inline))

// One partition added to the sums.
VL_SUMS_INLINE void add1(float *__restrict re, float *__restrict im, const float *__restrict hr,
                         const float *__restrict hi, const float *__restrict cr, const float *__restrict ci,
                         size_t n) {
    for (size_t j = 0; j < n; ++j) {
        re[j] = (hr[j] * cr[j] - hi[j] * ci[j]) + re[j];
        im[j] = (cr[j] * hi[j] + hr[j] * ci[j]) + im[j];
    }
}

// Four partitions, a then b then c then d, with the sums kept in registers between them.
VL_SUMS_INLINE void add4(float *__restrict re, float *__restrict im,
                         const float *__restrict ar, const float *__restrict ai, const float *__restrict acr,
                         const float *__restrict aci, const float *__restrict br, const float *__restrict bi,
                         const float *__restrict bcr, const float *__restrict bci, const float *__restrict cr,
                         const float *__restrict ci, const float *__restrict ccr, const float *__restrict cci,
                         const float *__restrict dr, const float *__restrict di, const float *__restrict dcr,
                         const float *__restrict dci, size_t n) {
    for (size_t j = 0; j < n; ++j) {
        float r = re[j], i = im[j];
        r = (ar[j] * acr[j] - ai[j] * aci[j]) + r;
        i = (acr[j] * ai[j] + ar[j] * aci[j]) + i;
        r = (br[j] * bcr[j] - bi[j] * bci[j]) + r;
        i = (bcr[j] * bi[j] + br[j] * bci[j]) + i;
        r = (cr[j] * ccr[j] - ci[j] * cci[j]) + r;
        i = (ccr[j] * ci[j] + cr[j] * cci[j]) + i;
        r = (dr[j] * dcr[j] - di[j] * dci[j]) + r;
        i = (dcr[j] * di[j] + dr[j] * dci[j]) + i;
        re[j] = r;
        im[j] = i;
    }
}

VL_SUMS_INLINE void sum(const float *history_re, const float *history_im, size_t count, size_t newest, size_t n,
                        const float *spectra_re, const float *spectra_im, float *re, float *im) {
    for (size_t j = 0; j < n; ++j) re[j] = im[j] = 0.0f;
    auto at = [&](size_t k) {
        size_t slot = newest + k;
        if (slot >= count) slot -= count;
        return slot * n;
    };
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const size_t a = at(k), b = at(k + 1), c = at(k + 2), d = at(k + 3);
        const size_t pa = k * n, pb = pa + n, pc = pb + n, pd = pc + n;
        add4(re, im, history_re + a, history_im + a, spectra_re + pa, spectra_im + pa, history_re + b,
             history_im + b, spectra_re + pb, spectra_im + pb, history_re + c, history_im + c, spectra_re + pc,
             spectra_im + pc, history_re + d, history_im + d, spectra_re + pd, spectra_im + pd, n);
    }
    for (; k < count; ++k)
        add1(re, im, history_re + at(k), history_im + at(k), spectra_re + k * n, spectra_im + k * n, n);
}

#undef VL_SUMS_INLINE

inline void sum_portable(const float *history_re, const float *history_im, size_t count, size_t newest, size_t n,
                         const float *spectra_re, const float *spectra_im, float *re, float *im) {
    sum(history_re, history_im, count, newest, n, spectra_re, spectra_im, re, im);
}

#if defined(__x86_64__) || defined(__i386__)
#define VL_SUMS_HAVE_AVX2 1
__attribute__((target("avx2"))) inline void sum_avx2(const float *history_re, const float *history_im,
                                                     size_t count, size_t newest, size_t n,
                                                     const float *spectra_re, const float *spectra_im,
                                                     float *re, float *im) {
    sum(history_re, history_im, count, newest, n, spectra_re, spectra_im, re, im);
}
inline bool processor_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
#define VL_SUMS_HAVE_AVX2 0
#endif

}  // namespace partition_sums_detail

inline void sum_partition_products(const float *history_re, const float *history_im, size_t count, size_t newest,
                                   size_t n, const float *spectra_re, const float *spectra_im, float *re,
                                   float *im) {
#if VL_SUMS_HAVE_AVX2
    if (partition_sums_detail::processor_has_avx2())
        return partition_sums_detail::sum_avx2(history_re, history_im, count, newest, n, spectra_re, spectra_im,
                                               re, im);
#endif
    partition_sums_detail::sum_portable(history_re, history_im, count, newest, n, spectra_re, spectra_im, re, im);
}

}  // namespace vl
