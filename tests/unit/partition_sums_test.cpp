// The partition sums of partconv~ against the plain documented loop, for every history
// position, partition count and block size, with spectra laid out as partconv~ keeps them
// (+0 above bin n/2): the same bits, with the samples above n/2 skipped or computed.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "float_mode.h"
#include "partition_sums.h"

namespace {

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float from_bits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Random finite values with every awkward kind mixed in: NaNs with payloads of both signs,
// infinities, signed zeros, denormals, the largest floats.
std::vector<float> awkward(size_t n, uint32_t seed) {
    const float specials[] = {from_bits(0x7FC12345), from_bits(0xFFC0ABCD), INFINITY, -INFINITY, 0.0f, -0.0f,
                              from_bits(1), from_bits(0x807FFFFF), FLT_MAX, -FLT_MAX};
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        v[i] = seed % 13 == 0 ? specials[(seed >> 8) % 10] : static_cast<float>(seed >> 8) / 4194304.0f - 2.0f;
    }
    return v;
}

// The documented sum, one partition after another, slot k at block (newest + k) mod P.
void plain(const std::vector<float> &hr, const std::vector<float> &hi, size_t count, size_t newest, size_t n,
           const std::vector<float> &cr, const std::vector<float> &ci, std::vector<float> &re, std::vector<float> &im) {
    re.assign(n, 0.0f);
    im.assign(n, 0.0f);
    for (size_t k = 0; k < count; ++k) {
        const size_t slot = (newest + k) % count;
        for (size_t j = 0; j < n; ++j) {
            const float a = hr[slot * n + j], b = hi[slot * n + j], c = cr[k * n + j], d = ci[k * n + j];
            re[j] = (a * c - b * d) + re[j];
            im[j] = (c * b + a * d) + im[j];
        }
    }
}

// Bit for bit; with `any_nan`, two NaNs count as equal, payloads aside: where two NaNs meet in
// one operation the result is either's payload, by the operand order the compiler chose.
::testing::AssertionResult same(const std::vector<float> &a, const std::vector<float> &b, bool any_nan = false) {
    for (size_t i = 0; i < a.size(); ++i)
        if (bits(a[i]) != bits(b[i]) && !(any_nan && std::isnan(a[i]) && std::isnan(b[i])))
            return ::testing::AssertionFailure() << "sample " << i << ": " << std::hex << bits(a[i]) << " against "
                                                 << bits(b[i]);
    return ::testing::AssertionSuccess();
}

}  // namespace

// Spectra as the analysis leaves them: awkward values in bins 0 ... n/2, +0 above.
std::vector<float> spectra(size_t count, size_t n, uint32_t seed) {
    auto v = awkward(count * n, seed);
    for (size_t k = 0; k < count; ++k)
        for (size_t j = n / 2 + 1; j < n; ++j) v[k * n + j] = 0.0f;
    return v;
}

TEST(PartitionSums, GiveThePlainLoopsBits) {
    for (bool flush : {false, true})  // as outside the host, and with the host's flush-to-zero
        for (size_t n : {4, 8, 64, 1024})
            for (size_t count : {1, 2, 3, 5, 13}) {
                vlt::DenormalMode mode(flush);
                const auto cr = spectra(count, n, 3), ci = spectra(count, n, 4);
                // Awkward histories everywhere, then finite ones above n/2, where the sum may skip.
                for (bool finite_above : {false, true}) {
                    auto hr = awkward(count * n, 1), hi = awkward(count * n, 2);
                    if (finite_above)
                        for (size_t i = 0; i < hr.size(); ++i)
                            if (i % n > n / 2) hr[i] = std::isfinite(hr[i]) ? hr[i] : -0.0f, hi[i] = std::isfinite(hi[i]) ? hi[i] : 1.5f;
                    for (size_t newest : {size_t{0}, count / 2, count - 1}) {
                        std::vector<float> er, ei, re(n), im(n);
                        plain(hr, hi, count, newest, n, cr, ci, er, ei);
                        for (bool compute_above : {true, false}) {
                            if (!compute_above && !finite_above) continue;
                            vl::sum_partition_products(hr.data(), hi.data(), count, newest, n, cr.data(), ci.data(),
                                                       compute_above, re.data(), im.data());
                            EXPECT_TRUE(same(re, er, true)) << "real, n " << n << " P " << count << " newest " << newest
                                                            << (compute_above ? "" : ", skipped above n/2");
                            EXPECT_TRUE(same(im, ei, true)) << "imaginary, n " << n << " P " << count << " newest "
                                                            << newest << (compute_above ? "" : ", skipped above n/2");
                        }
                    }
                }
            }
}

TEST(PartitionSums, FindInfinitiesAndNaNsByTheirBits) {
    std::vector<float> x(37, 1.0f);
    x[5] = from_bits(0x7F7FFFFF);  // FLT_MAX
    x[6] = from_bits(0x00000001);  // a denormal
    x[7] = -0.0f;
    EXPECT_FALSE(vl::any_nonfinite(x.data(), x.size()));
    for (uint32_t special : {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC0ABCDu, 0x7F800001u}) {
        for (size_t at : {size_t{0}, size_t{17}, size_t{36}}) {
            auto y = x;
            y[at] = from_bits(special);
            EXPECT_TRUE(vl::any_nonfinite(y.data(), y.size())) << std::hex << special << " at " << std::dec << at;
            EXPECT_FALSE(vl::any_nonfinite(y.data(), at)) << "stops before " << at;
        }
    }
}
