// The sum over partitions of a partitioned convolution: for every sample j of n,
//   re[j] = sum over k = 0 ... P-1 of (hr * cr - hi * ci)
//   im[j] = sum over k = 0 ... P-1 of (cr * hi + hr * ci)
// taken in that order from +0, with hr, hi sample j of history slot k and cr, ci sample j of
// partition k of the spectra (partition k at k * n). The history is a ring of P blocks of n
// samples whose slot 0 is block `newest`.
//
// The spectra hold +0 above bin n/2 (real and imaginary), so there each term is
// (hr * 0 - hi * 0) and (0 * hi + hr * 0): a signed zero while the history is finite, which
// leaves a sum that starts at +0 at exactly +0. Those samples are therefore computed (from the
// history alone) only when `upper_nonfinite` says that a history sample above n/2 is an
// infinity or a NaN; otherwise they are +0, the same bits without reading memory.
//
// Each sample gets the same float operations in the same order as in the plain loop; the loops
// are plain so that the compiler vectorizes them over j (no contraction: the build forbids it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vl {

namespace partition_sums_detail {

// Blocks of 4 and 8 samples: with the size fixed the sums stay in registers across the
// partitions, where the general loop spends more on each partition than on its few samples.
template <size_t N>
inline void sum_fixed(const float *history_re, const float *history_im, size_t count, size_t newest,
                      const float *spectra_re, const float *spectra_im, bool upper_nonfinite, float *re, float *im) {
    constexpr size_t lower = N / 2 + 1;
    float r[N] = {}, i[N] = {};
    for (size_t k = 0, slot = newest; k < count; ++k, slot = slot + 1 == count ? 0 : slot + 1) {
        const float *hr = history_re + slot * N, *hi = history_im + slot * N;
        const float *cr = spectra_re + k * N, *ci = spectra_im + k * N;
        for (size_t j = 0; j < lower; ++j) {
            r[j] = (hr[j] * cr[j] - hi[j] * ci[j]) + r[j];
            i[j] = (cr[j] * hi[j] + hr[j] * ci[j]) + i[j];
        }
        if (!upper_nonfinite) continue;
        const float zero = 0.0f;
        for (size_t j = lower; j < N; ++j) {
            r[j] = (hr[j] * zero - hi[j] * zero) + r[j];
            i[j] = (zero * hi[j] + hr[j] * zero) + i[j];
        }
    }
    std::memcpy(re, r, sizeof r);
    std::memcpy(im, i, sizeof i);
}

}  // namespace partition_sums_detail

inline void sum_partition_products(const float *history_re, const float *history_im, size_t count, size_t newest,
                                   size_t n, const float *spectra_re, const float *spectra_im, bool upper_nonfinite,
                                   float *__restrict re, float *__restrict im) {
    if (n == 4)
        return partition_sums_detail::sum_fixed<4>(history_re, history_im, count, newest, spectra_re, spectra_im,
                                                   upper_nonfinite, re, im);
    if (n == 8)
        return partition_sums_detail::sum_fixed<8>(history_re, history_im, count, newest, spectra_re, spectra_im,
                                                   upper_nonfinite, re, im);
    const size_t lower = n / 2 + 1;
    const size_t computed = upper_nonfinite ? n : lower;
    std::memset(re, 0, n * sizeof(float));
    std::memset(im, 0, n * sizeof(float));
    for (size_t k = 0, slot = newest; k < count; ++k, slot = slot + 1 == count ? 0 : slot + 1) {
        const float *__restrict hr = history_re + slot * n;
        const float *__restrict hi = history_im + slot * n;
        const float *__restrict cr = spectra_re + k * n;
        const float *__restrict ci = spectra_im + k * n;
        for (size_t j = 0; j < lower; ++j) {
            re[j] = (hr[j] * cr[j] - hi[j] * ci[j]) + re[j];
            im[j] = (cr[j] * hi[j] + hr[j] * ci[j]) + im[j];
        }
        const float zero = 0.0f;
        for (size_t j = lower; j < computed; ++j) {
            re[j] = (hr[j] * zero - hi[j] * zero) + re[j];
            im[j] = (zero * hi[j] + hr[j] * zero) + im[j];
        }
    }
}

// Whether any of n samples is an infinity or a NaN, by the exponent bits (the host's
// denormals-are-zero mode does not change them).
inline bool any_nonfinite(const float *x, size_t n) {
    uint32_t found = 0;
    for (size_t j = 0; j < n; ++j) {
        uint32_t b;
        std::memcpy(&b, x + j, sizeof b);
        found |= (b & 0x7F800000u) == 0x7F800000u;
    }
    return found != 0;
}

}  // namespace vl
