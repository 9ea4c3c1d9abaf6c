// Bin trimming, sieving and fundamental estimation in the host: bintrim~, magtrim~, freqsieve~,
// harmprod~, fundfreq~ and oscbank~, against references written out here from the documented
// steps; bounds, frequencies and amplitudes that are NaN, infinite or huge; creation arguments
// and messages; outputs sharing memory with inputs; block sizes 1, 2 and 65536; overlap.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "harness.h"

using vlt::Case;
using vlt::HostFloatMode;
using vlt::same_bits;
using namespace vlt::awkward;

namespace {

using Outputs = std::map<int, std::vector<float>>;

// Runs `c` alone (the host may give an output the memory of an input) and with every input
// tapped (it may not); both must end cleanly with a silent console and give `expected` on every
// outlet listed.
::testing::AssertionResult outputs_alone_and_tapped(Case c, const Outputs &expected) {
    for (bool tapped : {false, true}) {
        c.tap_inputs = tapped;
        const char *layout = tapped ? "tapped: " : "alone: ";
        auto r = vlt::run(c);
        if (r.status != 0) return ::testing::AssertionFailure() << layout << "pd exited with " << r.status;
        if (!r.errors.empty() || !r.notices.empty())
            return ::testing::AssertionFailure() << layout << "console:" << vlt::listed(r.errors) << vlt::listed(r.notices);
        for (auto &[outlet, samples] : expected)
            if (auto same = same_bits(r.signals[outlet], samples); !same)
                return ::testing::AssertionFailure() << layout << "outlet " << outlet << ": " << same.message();
    }
    return ::testing::AssertionSuccess();
}

std::vector<float> ramp(size_t n, float start, float step = 1) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = start + step * static_cast<float>(i);
    return v;
}

std::vector<float> concat(std::vector<float> a, const std::vector<float> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A message box text for a float, infinities as the literals that parse to them.
std::string text(float v) {
    if (std::isinf(v)) return v > 0 ? "1e39" : "-1e39";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", v);
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// bintrim~: the bin of a bound is its whole part clipped to the block; NaN is bin 0.

size_t bound_bin(float bound, size_t n) {
    if (std::isnan(bound)) return 0;
    const double whole = std::trunc(static_cast<double>(bound));
    return static_cast<size_t>(std::clamp(whole, 0.0, static_cast<double>(n - 1)));
}

Outputs trimmed(const std::vector<float> &in, const std::vector<float> &companion, float lower, float upper) {
    const size_t n = in.size();
    size_t a = bound_bin(lower, n), b = bound_bin(upper, n);
    if (a > b) std::swap(a, b);
    Outputs out = {{0, std::vector<float>(n, 0.0f)}, {1, std::vector<float>(n, 0.0f)}};
    for (size_t k = a; k <= b; ++k) {
        out[0][k] = in[k];
        out[1][k] = companion[k];
    }
    return out;
}

struct Bounds {
    float lower, upper;
};

// The documented ranges first, then bounds no block holds.
const std::vector<Bounds> bin_bounds = {
    {2, 5},     {5, 2},       {-3, 100},      {-1, -1},       {2.9f, 4.2f},   {0.5f, -0.5f},   {7, 7},
    {inf, 3},   {-inf, inf},  {1e30f, -1e30f}, {FLT_MAX, 6},  {3, -FLT_MAX},  {2147483648.0f, 1},
    {-9.3e18f, 4}, {6.99f, 8},
};

}  // namespace

TEST(Bintrim, KeepsTheBinRangeOfBothFormsWhateverTheBounds) {
    const size_t n = 8;
    const auto in = ramp(n, 1), companion = ramp(n, 11);
    // The documented ranges, from the reference.
    ASSERT_EQ(trimmed(in, companion, 2, 5)[0], (std::vector<float>{0, 0, 3, 4, 5, 6, 0, 0}));
    ASSERT_EQ(trimmed(in, companion, -1, -1)[0], (std::vector<float>{1, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(trimmed(in, companion, 2.9f, 4.2f)[1], (std::vector<float>{0, 0, 13, 14, 15, 0, 0, 0}));

    // Signal form: one block per row, the bounds as the first samples of the bound signals
    // (the rest of their blocks disagree); NaN bounds only travel as signals.
    std::vector<Bounds> rows = bin_bounds;
    rows.push_back({quiet_nan, 5});
    rows.push_back({3, negative_nan});
    Case s;
    s.object = "bintrim~";
    s.outlets = "ss";
    s.block = n;
    s.ticks = static_cast<int>(rows.size()) * static_cast<int>(n) / 64 + 1;
    Outputs expected;
    for (size_t b = 0; b < s.ticks * 64 / n; ++b) {
        const Bounds bounds = b < rows.size() ? rows[b] : Bounds{0, 0};
        for (int i = 0; i < 2; ++i) s.signals[i] = concat(s.signals[i], i ? companion : in);
        auto lower = std::vector<float>(n, 6), upper = std::vector<float>(n, 1);
        lower[0] = bounds.lower;
        upper[0] = bounds.upper;
        s.signals[2] = concat(s.signals[2], lower);
        s.signals[3] = concat(s.signals[3], upper);
        auto out = trimmed(in, companion, bounds.lower, bounds.upper);
        for (int o = 0; o < 2; ++o) expected[o] = concat(expected[o], out[o]);
    }
    EXPECT_TRUE(outputs_alone_and_tapped(s, expected));

    // Argument form: the same rows through the two float inlets, one row per tick of 8 blocks.
    Case a;
    a.object = "bintrim~ 0 7";
    a.outlets = "ss";
    a.block = n;
    a.ticks = static_cast<int>(bin_bounds.size()) + 1;
    a.signals[0] = in;
    a.signals[1] = companion;
    for (int i = 0; i < 2; ++i)
        for (int t = 1; t < a.ticks * 8; ++t) a.signals[i] = concat(a.signals[i], i ? companion : in);
    expected.clear();
    for (int t = 0; t < a.ticks; ++t) {
        const Bounds bounds = t ? bin_bounds[t - 1] : Bounds{0, 7};
        if (t) {
            a.messages.push_back({t, "2", text(bounds.lower)});
            a.messages.push_back({t, "3", text(bounds.upper)});
        }
        auto out = trimmed(in, companion, bounds.lower, bounds.upper);
        for (int b = 0; b < 8; ++b)
            for (int o = 0; o < 2; ++o) expected[o] = concat(expected[o], out[o]);
    }
    EXPECT_TRUE(outputs_alone_and_tapped(a, expected));
}

// Creation arguments: the range each one leaves, the messages, and the signal form with nothing
// connected to the bounds (all bins pass); a float to every inlet.
TEST(Bintrim, CreationArgumentsAndFloatsToEveryInlet) {
    const size_t n = 8;
    const auto in = ramp(n, 1), companion = ramp(n, 11);
    struct Row {
        std::string object;
        Bounds bounds;
        std::vector<std::string> errors, notices;
    };
    const std::string invalid = "error: bintrim~: invalid argument ";
    for (const Row &row : std::vector<Row>{
             {"bintrim~", {0, 65536}, {}, {}},
             {"bintrim~ 3", {0, 3}, {}, {}},
             {"bintrim~ 5 2", {5, 2}, {}, {}},
             {"bintrim~ foo", {0, 0}, {invalid + "1 type"}, {}},
             {"bintrim~ 4 foo", {4, 65536}, {invalid + "2 type"}, {}},
             {"bintrim~ foo bar", {0, 65536}, {invalid + "1 type", invalid + "2 type"}, {}},
             {"bintrim~ 1 2 3", {1, 2}, {}, {"bintrim~: extra arguments ignored"}},
         }) {
        Case c;
        c.object = row.object;
        c.outlets = "ss";
        c.block = n;
        c.signals[0] = in;
        c.signals[1] = companion;
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << row.object;
        auto out = trimmed(in, companion, row.bounds.lower, row.bounds.upper);
        out[0].resize(64, 0.0f);
        out[1].resize(64, 0.0f);
        EXPECT_TRUE(same_bits(r.signals[0], out[0])) << row.object;
        EXPECT_TRUE(same_bits(r.signals[1], out[1])) << row.object;
        EXPECT_EQ(r.errors, row.errors) << row.object;
        EXPECT_EQ(r.notices, row.notices) << row.object;
    }
    // Floats into the unconnected inlets of the signal form are constants from the next block:
    // the main inlet and companion become constant blocks, and the bounds 1 and 2.
    Case c;
    c.object = "bintrim~";
    c.outlets = "ss";
    c.block = n;
    c.ticks = 2;
    c.messages = {{1, "0", "0.5"}, {1, "1", "-7"}, {1, "2", "1"}, {1, "3", "2"}};
    auto r = vlt::run(c);
    ASSERT_EQ(r.status, 0);
    std::vector<float> values(64, 0.0f), companions(64, 0.0f);
    for (size_t b = 0; b < 8; ++b)
        for (size_t k = 0; k < n; ++k) {
            values.push_back(k >= 1 && k <= 2 ? 0.5f : 0.0f);
            companions.push_back(k >= 1 && k <= 2 ? -7.0f : 0.0f);
        }
    EXPECT_TRUE(same_bits(r.signals[0], values));
    EXPECT_TRUE(same_bits(r.signals[1], companions));
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
}
