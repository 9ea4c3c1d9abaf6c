// The rotation rotate~ and the rotating transforms apply, written out for the tests: the
// documented reduction of an amount to 0 ... n-1, and a block rotated by it.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace vlt {

inline int64_t power_mod(int64_t base, int64_t exponent, int64_t n) {
    int64_t result = 1 % n;
    base %= n;
    for (; exponent > 0; exponent >>= 1, base = base * base % n)
        if (exponent & 1) result = result * base % n;
    return result;
}

// The rotation a rotation amount stands for, in 0 ... n-1. Ordinary amounts: the whole part,
// then RotateArray's stepwise reduction as documented. Amounts of 2^24 and more are whole
// numbers m * 2^e; their remainder is taken from m and e with integer arithmetic. NaN and the
// infinities rotate by 0.
inline int64_t expected_rotation(float amount, int64_t n) {
    if (!std::isfinite(amount)) return 0;
    int64_t shift;
    if (std::fabs(amount) < 16777216.0f) {
        shift = static_cast<int64_t>(amount);  // truncation toward zero
    } else {
        int exponent;
        const float mantissa = std::frexp(std::fabs(amount), &exponent);  // in [0.5, 1)
        const auto m = static_cast<int64_t>(std::ldexp(mantissa, 24));
        const int64_t r = m % n * power_mod(2, exponent - 24, n) % n;
        shift = amount < 0 ? -r : r;
    }
    while (shift < -n) shift += n;
    if (shift > n) {
        while (shift > n) shift -= n;
    } else if (shift < 0) {
        shift += n;
    }
    return shift == n ? 0 : shift;
}

// Sample i moves to (i + r) mod n.
inline std::vector<float> rotated(const std::vector<float> &block, int64_t r) {
    const auto n = static_cast<int64_t>(block.size());
    std::vector<float> out(block.size());
    for (int64_t i = 0; i < n; ++i) out[static_cast<size_t>((i + r) % n)] = block[static_cast<size_t>(i)];
    return out;
}

}  // namespace vlt
