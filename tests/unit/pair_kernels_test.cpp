// The pair kernels against their per-sample routines, bit for bit (NaN payloads and signs
// included), each variant this processor runs on its own, with denormals both flushed (the
// host's mode) and kept.
#include "pair_kernels.h"

#include <gtest/gtest.h>
#include "float_mode.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

uint32_t Bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
float FromBits(uint32_t b) {
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

using Abs = vl::PairKernelVariants<vl::kernels::ComplexAbs>;

// The routine compiled on its own, as the class used it, rather than inlined into a loop here:
// where both factors of its last product are NaN (a NaN imaginary part), the NaN that survives
// depends on the operand order the compiler picks, and the call keeps the routine's own.
[[gnu::noinline]] float routine(float re, float im) { return ComplexAbsolute(ComplexValue{re, im}); }

std::vector<Abs::Variant> variants_here() {
    Abs::Variant list[4];
    const int c = Abs::count(list);
    std::vector<Abs::Variant> out;
    for (int i = 0; i < c; ++i)
        if (list[i].runs_here) out.push_back(list[i]);
    return out;
}

// Runs every variant over the pairs (re[k], im[k]) in both modes; returns a description of the
// first few differences from ComplexAbsolute, empty when there are none.
std::string differences(const std::vector<float> &re, const std::vector<float> &im) {
    std::string report;
    int shown = 0;
    for (const bool flush : {true, false}) {
        vlt::DenormalMode mode(flush);
        std::vector<float> expected(re.size());
        for (size_t k = 0; k < re.size(); ++k) expected[k] = routine(re[k], im[k]);
        for (const auto &variant : variants_here()) {
            std::vector<float> out(re.size());
            variant.run(vl::kernels::ComplexAbs{}, re.data(), im.data(), out.data(), re.size());
            for (size_t k = 0; k < re.size(); ++k) {
                if (Bits(out[k]) == Bits(expected[k])) continue;
                if (shown++ < 8) {
                    char line[200];
                    std::snprintf(line, sizeof line, "%s %s: (%08x, %08x) gave %08x, the routine %08x\n",
                                  variant.name, flush ? "flushed" : "kept", Bits(re[k]), Bits(im[k]),
                                  Bits(out[k]), Bits(expected[k]));
                    report += line;
                }
            }
        }
    }
    if (shown > 8) report += std::to_string(shown) + " differences in all\n";
    return report;
}

TEST(PairKernels, TheVariantsTestedIncludeTheOneChosen) {
    const auto here = variants_here();
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(here.front().run, Abs::chosen());
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_STREQ(here.back().name, "sse2");
#endif
}

TEST(PairKernels, ComplexAbsOnEveryPairOfAwkwardValues) {
    const uint32_t awkward_bits[] = {
        0x00000000, 0x00000001, 0x00000002, 0x00400000, 0x007FFFFF, 0x00800000, 0x00800001,  // 0, denormals, FLT_MIN
        0x0C000000, 0x1F800000, 0x1FFFFFFF, 0x20000000,  // where t*t underflows
        0x3F800000, 0x3F800001, 0x3F7FFFFF, 0x40490FDB, 0x3EAAAAAB,
        0x5F7FFFFF, 0x5F800000, 0x5F800001,  // around sqrt(FLT_MAX)
        0x7E800000, 0x7F000000, 0x7F7FFFFE, 0x7F7FFFFF,  // FLT_MAX and below
        0x7F800000,  // inf
        0x7F800001, 0x7FA00000, 0x7FBFFFFF,  // signalling NaNs, payloads
        0x7FC00000, 0x7FC00001, 0x7FD23456, 0x7FFFFFFF,  // quiet NaNs
    };
    std::vector<float> values;
    for (const uint32_t b : awkward_bits) {
        values.push_back(FromBits(b));
        values.push_back(FromBits(b | 0x80000000u));
    }
    std::vector<float> re, im;
    for (const float x : values)
        for (const float y : values) re.push_back(x), im.push_back(y);
    EXPECT_EQ(differences(re, im), "");
}

TEST(PairKernels, ComplexAbsOnRandomBitPatterns) {
    std::mt19937 rng(9);
    std::vector<float> re(1 << 21), im(1 << 21);
    for (size_t k = 0; k < re.size(); ++k) re[k] = FromBits(rng()), im[k] = FromBits(rng());
    EXPECT_EQ(differences(re, im), "");
}

// Parts close in size (the ratio near 1, the larger part chosen by the last bits), equal in
// size with any signs, and far apart (the ratio's square underflowing), at the top of the range,
// at the bottom and through it.
TEST(PairKernels, ComplexAbsOnPartsNearEachOtherAndAtTheEndsOfTheRange) {
    std::mt19937 rng(33);
    std::vector<float> re, im;
    for (int i = 0; i < (1 << 20); ++i) {
        const uint32_t sign_x = rng() & 0x80000000u, sign_y = rng() & 0x80000000u;
        uint32_t exponent;
        switch (i % 4) {
            case 0: exponent = 253 + rng() % 2; break;  // near overflow
            case 1: exponent = rng() % 4; break;        // denormals and the lowest normals
            default: exponent = rng() % 255; break;
        }
        const uint32_t x = (exponent << 23) | (rng() & 0x7FFFFF);
        uint32_t y;
        switch ((i / 4) % 4) {
            case 0: y = x; break;                                   // equal magnitudes
            case 1: y = x + (rng() % 5) - 2; break;                 // a few units apart
            case 2: y = x - std::min<uint32_t>(x, (rng() % 40) << 23); break;  // up to 40 octaves smaller
            default: y = rng() & 0x7FFFFFFF; break;
        }
        if (y >= 0x7F800000u) y = 0x7F7FFFFFu;
        re.push_back(FromBits(x | sign_x));
        im.push_back(FromBits(y | sign_y));
        if (i & 1) std::swap(re.back(), im.back());
    }
    EXPECT_EQ(differences(re, im), "");
}

// Every block length up to a few steps of eight, with the output apart from the inputs or in
// the memory of either: nothing past n is touched, and every bin is the routine's.
TEST(PairKernels, ComplexAbsOnShortBlocksAndSharedMemory) {
    vlt::HostFloatMode mode;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-4.0f, 4.0f);
    for (const auto &variant : variants_here()) {
        for (size_t n = 0; n <= 27; ++n) {
            for (const int target : {0, 1, 2}) {
                std::vector<float> a(n + 8), b(n + 8), out(n + 8, 7.0f);
                for (auto &v : a) v = u(rng);
                for (auto &v : b) v = u(rng);
                if (n > 2) a[1] = 0.0f, b[2] = 0.0f;
                std::vector<float> expected(n + 8);
                for (size_t k = 0; k < n + 8; ++k) expected[k] = routine(a[k], b[k]);
                const std::vector<float> a0 = a, b0 = b;
                float *o = target == 0 ? out.data() : target == 1 ? a.data() : b.data();
                variant.run(vl::kernels::ComplexAbs{}, a.data(), b.data(), o, n);
                const std::vector<float> &written = target == 0 ? out : target == 1 ? a : b;
                for (size_t k = 0; k < n + 8; ++k) {
                    const float untouched = target == 0 ? 7.0f : target == 1 ? a0[k] : b0[k];
                    const float want = k < n ? expected[k] : untouched;
                    ASSERT_EQ(Bits(written[k]), Bits(want))
                        << variant.name << " n=" << n << " output=" << target << " k=" << k;
                }
            }
        }
    }
}

}  // namespace
