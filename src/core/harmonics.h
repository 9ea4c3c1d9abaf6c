// The compressed copy of a magnitude block behind the harmonic product spectrum.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vl {

// Bin j adds into bin trunc(j * r), r = 1/h rounded to float, in increasing j from +0: bin k sums
// the h bins from k h on, only bins 0 ... (n-1)/h receive anything. The index is at most
// (n-1) r < n for h >= 2, so it never leaves the block. It never decreases with j and grows by
// at most 1, so each bin's sum is one run of j, added up here in a register in the same order;
// for long runs one bin's sums for up to four harmonics are taken side by side, so that their
// additions overlap.
inline size_t compressed_bin(size_t j, float r) { return (size_t)((float)j * r); }

// The first j whose bin is at least k: near k h, then stepped to the exact place.
inline size_t compressed_run_start(size_t k, int64_t h, float r, size_t n) {
    size_t j = k < n / (size_t)h + 1 ? k * (size_t)h : n;
    if (j > n) j = n;
    while (j > 0 && compressed_bin(j - 1, r) >= k) --j;
    while (j < n && compressed_bin(j, r) < k) ++j;
    return j;
}

// Up to four sums of runs of `in` side by side, so that their additions overlap; each from +0 in
// increasing j. Lanes 0 ... active-1 take part.
template <int active>
inline void sum_runs(const float *in, const size_t *from, const size_t *to, float *sum) {
    size_t common = to[0] - from[0];
    for (int i = 1; i < active; ++i) common = std::min(common, to[i] - from[i]);
    float s[4] = {0, 0, 0, 0};
    for (size_t t = 0; t < common; ++t)
        for (int i = 0; i < active; ++i) s[i] += in[from[i] + t];
    for (int i = 0; i < active; ++i) {
        for (size_t j = from[i] + common; j < to[i]; ++j) s[i] += in[j];
        sum[i] = s[i];
    }
}

// One step with runs too short to sum side by side: each run of j summed in a register as j goes.
inline void multiply_by_short_runs(const float *in, float *product, size_t n, int64_t h, size_t bins) {
    const float r = (float)(1.0 / (double)h);
    size_t bin = 1;
    float sum = 0;
    for (size_t j = compressed_run_start(1, h, r, n); j < n; ++j) {
        const size_t b = compressed_bin(j, r);
        if (b != bin) {
            product[bin] *= sum;
            bin = b;
            sum = 0;
        }
        sum += in[j];
    }
    if (bins > 1) product[bin] *= sum;
}

// The steps h = first ... first + count - 1 (count at most 4) of the harmonic product:
// product[k] *= compressed[k] for k = 1 ... n-1, with the copy compressed by h, in that order of
// h for every bin. Bin 0 is never multiplied, so its sum is not taken. A bin past the last that
// receives anything is multiplied by +0, which leaves it +-0 or NaN; bins from `live` on already
// are, from an earlier step of the same product, and are skipped. The sums of one bin for the
// steps are taken side by side. Returns the new `live`.
inline size_t multiply_by_compressed(const float *in, float *product, size_t n, int64_t first, int count,
                                     size_t live) {
    if (n < 2) return n;
    float r[4];
    size_t bins[4], from[4], to[4];
    for (int i = 0; i < count; ++i) {
        r[i] = (float)(1.0 / (double)(first + i));
        bins[i] = compressed_bin(n - 1, r[i]) + 1;  // bins 0 ... bins-1 receive something; fewer as h grows
        from[i] = compressed_run_start(1, first + i, r[i], n);
    }
    if (first < 8) {  // runs of a few bins: step by step
        for (int i = 0; i < count; ++i) {
            for (size_t k = bins[i]; k < live; ++k) product[k] *= 0.0f;
            multiply_by_short_runs(in, product, n, first + i, bins[i]);
            live = bins[i];
        }
        return live;
    }
    for (size_t k = bins[0]; k < live; ++k) product[k] *= 0.0f;
    for (size_t k = 1; k < bins[0]; ++k) {
        int active = 0;
        while (active < count && k < bins[active]) {
            to[active] = k + 1 < bins[active] ? compressed_run_start(k + 1, first + active, r[active], n) : n;
            ++active;
        }
        float sum[4];
        switch (active) {
            case 1: sum_runs<1>(in, from, to, sum); break;
            case 2: sum_runs<2>(in, from, to, sum); break;
            case 3: sum_runs<3>(in, from, to, sum); break;
            default: sum_runs<4>(in, from, to, sum); break;
        }
        float p = product[k];
        for (int i = 0; i < active; ++i) p *= sum[i];
        if (active < count) p *= 0.0f;  // the first step that leaves this bin empty
        product[k] = p;
        for (int i = 0; i < active; ++i) from[i] = to[i];
    }
    return bins[count - 1];
}

// True when compressing an n-bin block by h puts every bin into bin 0: (n-1) r rounds below 1.
// A larger h has a smaller or equal r, so every later compression does the same.
inline bool compresses_into_bin_zero(size_t n, int64_t h) {
    const float r = (float)(1.0 / (double)h);
    return (float)(n - 1) * r < 1.0f;
}

// The first h >= 2 for which that holds (it does for h = n + 1).
inline int64_t first_compression_into_bin_zero(size_t n) {
    int64_t low = 2, high = (int64_t)n + 1;
    while (low < high) {
        const int64_t mid = low + (high - low) / 2;
        if (compresses_into_bin_zero(n, mid)) high = mid;
        else low = mid + 1;
    }
    return low;
}

}  // namespace vl
