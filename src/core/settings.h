// Whole-number settings taken from floats, with no out-of-range conversion for any float.
#pragma once

#include <cstdint>

namespace vl {

// Below `low`, or NaN: low; above `high`: high; otherwise truncated toward zero.
inline int64_t whole_setting(float f, int64_t low, int64_t high) {
    if (!(f >= (float)low)) return low;
    if (f >= (float)high) return high;
    return (int64_t)f;
}

// Counts with no upper limit of their own stop here, far beyond any block size.
inline constexpr int64_t unlimited_count = int64_t(1) << 62;

}  // namespace vl
