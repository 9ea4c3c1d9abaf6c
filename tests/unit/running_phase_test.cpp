// freqtocar~'s block step against its per-bin step, bit for bit, each variant this processor
// runs on its own, with denormals both flushed (the host's mode) and kept: over many blocks, so
// that phases pass the bound and are wrapped, and over inputs that reach the wrap's fallback.
#include "running_phase.h"

#include <gtest/gtest.h>
#include "float_mode.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

uint32_t bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

std::vector<vl::RunningPhaseVariants::Variant> variants_here() {
    vl::RunningPhaseVariants::Variant list[4];
    const int c = vl::RunningPhaseVariants::count(list);
    std::vector<vl::RunningPhaseVariants::Variant> out;
    for (int i = 0; i < c; ++i)
        if (list[i].runs_here) out.push_back(list[i]);
    return out;
}

// Runs `blocks` blocks of frequencies from `next` through every variant and through the per-bin
// step, from the same starting phases; returns the first few differences, empty when none.
template <class Next>
std::string differences(const vl::AdvanceSteps &s, size_t n, int blocks, const std::vector<float> &start, Next next) {
    std::string report;
    int shown = 0;
    for (const bool flush : {true, false}) {
        vlt::DenormalMode mode(flush);
        for (const auto &variant : variants_here()) {
            std::vector<float> expected = start, got = start, frequency(n);
            for (int block = 0; block < blocks; ++block) {
                for (size_t k = 0; k < n; ++k) frequency[k] = next(block, k);
                for (size_t k = 0; k < n; ++k)
                    expected[k] = vl::advance_running_phase(s, static_cast<float>(k), frequency[k], expected[k]);
                variant.run(s, frequency.data(), got.data(), n);
                for (size_t k = 0; k < n; ++k) {
                    if (bits(got[k]) == bits(expected[k])) continue;
                    if (shown++ < 6) {
                        char line[200];
                        std::snprintf(line, sizeof line, "%s %s block %d bin %zu: %a gave %a, the step %a\n",
                                      variant.name, flush ? "flushed" : "kept", block, k, frequency[k], got[k],
                                      expected[k]);
                        report += line;
                    }
                    got[k] = expected[k];  // go on from the step's phase
                }
            }
        }
    }
    if (shown > 6) report += std::to_string(shown) + " differences in all\n";
    return report;
}

TEST(RunningPhase, TheVariantsTestedIncludeTheOneChosen) {
    const auto here = variants_here();
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(here.front().run, vl::RunningPhaseVariants::chosen());
}

// Random frequencies of every size up to the ones that throw the phase past the bound in a
// single block, in the contexts of the benchmark and of a plain patch, for block sizes with and
// without a remainder of four.
TEST(RunningPhase, BlockStepMatchesTheBinStepOverManyBlocks) {
    struct Context {
        float n, rate, overlap, spread;
    } contexts[] = {{1024, 44100, 4, 20000}, {64, 44100, 1, 30000}, {7, 48000, 2.5f, 5000},
                    {1, 44100, 1, 1e6f},     {256, 176400, 4, 200}, {13, 44100, 1, 4e7f}};
    for (const auto &c : contexts) {
        const auto s = vl::AdvanceSteps::of(c.n, c.rate, c.overlap);
        const size_t n = static_cast<size_t>(c.n);
        std::mt19937 rng(static_cast<unsigned>(c.n * 7 + c.spread));
        std::uniform_real_distribution<float> u(-1, 1);
        EXPECT_EQ(differences(s, n, 400, std::vector<float>(n, 0.0f), [&](int, size_t) { return u(rng) * c.spread; }),
                  "")
            << "N " << c.n << ", spread " << c.spread;
    }
}

// Frequencies at and near the bin centres (no advance, or a tiny one), exact multiples of the
// spacing, infinities and NaN (the fallback, and a phase that stays NaN), the largest floats, and
// starting phases right at the bound, just past it, at 2^24 and beyond.
TEST(RunningPhase, BlockStepMatchesTheBinStepOnAwkwardValues) {
    const auto s = vl::AdvanceSteps::of(16, 44100, 4);
    const float centre = s.rate / 16;
    const float values[] = {0.0f, -0.0f, 1e-40f, centre, 3 * centre, 3 * centre + 1e-3f, -centre, 1e5f, -2.5e5f,
                            INFINITY, -INFINITY, NAN, -NAN, FLT_MAX, -FLT_MAX, 1e30f, 2.2e6f};
    const float starts[] = {0.0f, 1024.0f, -1024.0f, 1023.99994f, 1024.0001f, 16777216.0f, -3e7f, 3.14159274f,
                            FLT_MAX, NAN, 1e-40f, -1e-40f, 1000.0f, -1000.0f, 1e9f, 6.28318548f};
    const size_t count = sizeof values / sizeof values[0];
    for (const float start : starts) {
        EXPECT_EQ(differences(s, 16, 2 * count, std::vector<float>(16, start),
                              [&](int block, size_t k) { return values[(block + k * 5) % count]; }),
                  "")
            << "starting at " << start;
    }
}

}  // namespace
