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
// for long runs four bins are summed side by side, so that their additions overlap.
inline size_t compressed_bin(size_t j, float r) { return (size_t)((float)j * r); }

// The first j whose bin is at least k: near k h, then stepped to the exact place.
inline size_t compressed_run_start(size_t k, int64_t h, float r, size_t n) {
    size_t j = k < n / (size_t)h + 1 ? k * (size_t)h : n;
    if (j > n) j = n;
    while (j > 0 && compressed_bin(j - 1, r) >= k) --j;
    while (j < n && compressed_bin(j, r) < k) ++j;
    return j;
}

// One harmonic's step of the product: product[k] *= compressed[k] for k = 1 ... n-1, with the
// copy compressed by h. Bin 0 of the copy is never used, so it is not summed. Bins past the last
// that receives anything are multiplied by +0, which leaves them +-0 or NaN; bins from `live` on
// already are, from an earlier step of the same product, and are skipped. Returns the new `live`.
inline size_t multiply_by_compressed(const float *in, float *product, float *compressed, size_t n, int64_t h,
                                     size_t live) {
    if (n < 2) return n;
    const float r = (float)(1.0 / (double)h);
    const size_t bins = compressed_bin(n - 1, r) + 1;  // bins 0 ... bins-1 receive something
    for (size_t k = bins; k < live; ++k) product[k] *= 0.0f;
    if (bins < 2) return bins;
    std::memset(compressed, 0, bins * sizeof(float));
    size_t k = 1, start = compressed_run_start(1, h, r, n);
    if (h >= 8) {
        for (; k + 4 <= bins; k += 4) {
            size_t from[5];
            from[0] = start;
            for (int i = 1; i <= 4; ++i) from[i] = k + i < bins ? compressed_run_start(k + i, h, r, n) : n;
            size_t common = from[1] - from[0];
            for (int i = 1; i < 4; ++i) common = std::min(common, from[i + 1] - from[i]);
            float sum[4] = {0, 0, 0, 0};
            for (size_t t = 0; t < common; ++t)
                for (int i = 0; i < 4; ++i) sum[i] += in[from[i] + t];
            for (int i = 0; i < 4; ++i) {
                for (size_t j = from[i] + common; j < from[i + 1]; ++j) sum[i] += in[j];
                compressed[k + i] = sum[i];
            }
            start = from[4];
        }
    }
    if (k < bins) {
        size_t bin = k;
        float sum = 0;
        for (size_t j = start; j < n; ++j) {
            const size_t b = compressed_bin(j, r);
            if (b != bin) {
                compressed[bin] = sum;
                bin = b;
                sum = 0;
            }
            sum += in[j];
        }
        compressed[bin] = sum;
    }
    for (size_t i = 1; i < bins; ++i) product[i] *= compressed[i];
    return bins;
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
