// The compressed copy of a magnitude block behind the harmonic product spectrum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vl {

// Bin j adds into bin trunc(j * r), r = 1/h rounded to float, in increasing j from +0: bin k sums
// the h bins from k h on, only bins 0 ... (n-1)/h receive anything. The index is at most
// (n-1) r < n for h >= 2, so it never leaves the block.
inline void compress_by_harmonic(const float *in, float *compressed, size_t n, int64_t h) {
    const float r = (float)(1.0 / (double)h);
    std::memset(compressed, 0, n * sizeof(float));
    for (size_t j = 0; j < n; ++j) compressed[(size_t)((float)j * r)] += in[j];
}

// True when compressing an n-bin block by h puts every bin into bin 0: (n-1) r rounds below 1.
// A larger h has a smaller or equal r, so every later compression does the same.
inline bool compresses_into_bin_zero(size_t n, int64_t h) {
    const float r = (float)(1.0 / (double)h);
    return (float)(n - 1) * r < 1.0f;
}

}  // namespace vl
