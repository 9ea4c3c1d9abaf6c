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
using vlt::same_nan_alike;
using namespace vlt::awkward;

namespace {

using Outputs = std::map<int, std::vector<float>>;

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
    EXPECT_TRUE(vlt::same_alone_and_tapped(s, expected));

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
    EXPECT_TRUE(vlt::same_alone_and_tapped(a, expected));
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

// ---------------------------------------------------------------------------------------------
// magtrim~: U = the upper bound, 0 if negative; L = the lower bound, 0 if negative, at most U.

namespace {

Outputs magnitude_trimmed(const std::vector<float> &in, const std::vector<float> &companion, float lower,
                          float upper) {
    const float high = upper < 0 ? 0 : upper;
    const float low = std::min(lower < 0 ? 0 : lower, high);
    Outputs out = {{0, {}}, {1, {}}};
    for (size_t k = 0; k < in.size(); ++k) {
        const bool kept = !std::isnan(low) && !std::isnan(high) && low <= in[k] && in[k] <= high;
        out[0].push_back(kept ? in[k] : 0.0f);
        out[1].push_back(kept ? companion[k] : 0.0f);
    }
    return out;
}

const std::vector<float> magnitudes = {0.1f,  0.5f,   0.3f,    0.09999999f, 0.50000006f, 0,    -0.0f, -0.2f,
                                       1,     inf,    FLT_MAX, quiet_nan,   -inf,        2.5f, 1e-30f, 7};

const std::vector<Bounds> magnitude_bounds = {
    {0.1f, 0.5f}, {0.5f, 0.1f}, {-1, -1}, {0, 0}, {-5, 1}, {0, inf}, {2, inf}, {-inf, -inf},
    {1, 1},       {0, FLT_MAX}, {7, 2.5f}, {1e-30f, 1e-30f},
};

}  // namespace

TEST(Magtrim, KeepsTheBinsInTheMagnitudeRangeOfBothForms) {
    const auto companion = ramp(magnitudes.size(), 100);
    // The documented cases, from the reference.
    auto documented = magnitude_trimmed(magnitudes, companion, 0.1f, 0.5f)[0];
    ASSERT_EQ(std::vector<float>(documented.begin(), documented.begin() + 4), (std::vector<float>{0.1f, 0.5f, 0.3f, 0}));
    documented = magnitude_trimmed(magnitudes, companion, 0.5f, 0.1f)[1];
    ASSERT_EQ(std::vector<float>(documented.begin(), documented.begin() + 3), (std::vector<float>{100, 0, 0}));

    const size_t n = magnitudes.size();
    std::vector<Bounds> rows = magnitude_bounds;
    rows.push_back({quiet_nan, 1});
    rows.push_back({0, quiet_nan});
    Case s;
    s.object = "magtrim~";
    s.outlets = "ss";
    s.block = n;
    s.ticks = static_cast<int>((rows.size() * n + 63) / 64);
    Outputs expected;
    for (size_t b = 0; b < s.ticks * 64 / n; ++b) {
        const Bounds bounds = b < rows.size() ? rows[b] : Bounds{0, 0};
        s.signals[0] = concat(s.signals[0], magnitudes);
        s.signals[1] = concat(s.signals[1], companion);
        auto lower = std::vector<float>(n, 100), upper = std::vector<float>(n, -100);
        lower[0] = bounds.lower;
        upper[0] = bounds.upper;
        s.signals[2] = concat(s.signals[2], lower);
        s.signals[3] = concat(s.signals[3], upper);
        auto out = magnitude_trimmed(magnitudes, companion, bounds.lower, bounds.upper);
        for (int o = 0; o < 2; ++o) expected[o] = concat(expected[o], out[o]);
    }
    EXPECT_TRUE(vlt::same_alone_and_tapped(s, expected));

    Case a;
    a.object = "magtrim~ 0 1e39";
    a.outlets = "ss";
    a.block = n;
    a.ticks = static_cast<int>(magnitude_bounds.size()) + 1;
    expected.clear();
    for (int t = 0; t < a.ticks; ++t) {
        const Bounds bounds = t ? magnitude_bounds[t - 1] : Bounds{0, inf};
        if (t) {
            a.messages.push_back({t, "2", text(bounds.lower)});
            a.messages.push_back({t, "3", text(bounds.upper)});
        }
        auto out = magnitude_trimmed(magnitudes, companion, bounds.lower, bounds.upper);
        for (size_t b = 0; b < 64 / n; ++b) {
            a.signals[0] = concat(a.signals[0], magnitudes);
            a.signals[1] = concat(a.signals[1], companion);
            for (int o = 0; o < 2; ++o) expected[o] = concat(expected[o], out[o]);
        }
    }
    EXPECT_TRUE(vlt::same_alone_and_tapped(a, expected));
}

TEST(Magtrim, CreationArgumentsAndFloatsToEveryInlet) {
    const auto companion = ramp(magnitudes.size(), 100);
    struct Row {
        std::string object;
        Bounds bounds;
        std::vector<std::string> errors;
    };
    const std::string invalid = "error: magtrim~: invalid argument ";
    for (const Row &row : std::vector<Row>{
             {"magtrim~", {0, FLT_MAX}, {}},
             {"magtrim~ 3", {3, 0}, {}},
             {"magtrim~ 0.1 0.5", {0.1f, 0.5f}, {}},
             {"magtrim~ foo", {0, 0}, {invalid + "1 type"}},
             {"magtrim~ 0.3 foo", {0.3f, FLT_MAX}, {invalid + "2 type"}},
             {"magtrim~ foo bar", {0, FLT_MAX}, {invalid + "1 type", invalid + "2 type"}},
             {"magtrim~ 0 1 2", {0, 1}, {"error: magtrim~: extra arguments ignored"}},
         }) {
        Case c;
        c.object = row.object;
        c.outlets = "ss";
        c.block = magnitudes.size();
        c.signals[0] = magnitudes;
        c.signals[1] = companion;
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << row.object;
        auto out = magnitude_trimmed(magnitudes, companion, row.bounds.lower, row.bounds.upper);
        for (int o = 0; o < 2; ++o) {
            out[o].resize(64, 0.0f);
            EXPECT_TRUE(same_bits(r.signals[o], out[o])) << row.object << " outlet " << o;
        }
        EXPECT_EQ(r.errors, row.errors) << row.object;
        EXPECT_TRUE(r.notices.empty()) << row.object << vlt::listed(r.notices);
    }
    // The signal form with floats at its four inlets: 0.25 in a range of 0.2 ... 0.3 passes.
    Case c;
    c.object = "magtrim~";
    c.outlets = "ss";
    c.ticks = 3;
    c.messages = {{1, "0", "0.25"}, {1, "1", "-7"}, {1, "2", "0.2"}, {1, "3", "0.3"}, {2, "2", "0.26"}};
    auto r = vlt::run(c);
    ASSERT_EQ(r.status, 0);
    std::vector<float> values(64, 0.0f), companions(64, 0.0f);
    values.resize(128, 0.25f);
    companions.resize(128, -7.0f);
    values.resize(192, 0.0f);
    companions.resize(192, 0.0f);
    EXPECT_TRUE(same_bits(r.signals[0], values));
    EXPECT_TRUE(same_bits(r.signals[1], companions));
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
}

// ---------------------------------------------------------------------------------------------
// freqsieve~

namespace {

// Ticks of 64 host samples that run `blocks` blocks of n samples at the given overlap.
int ticks_for(size_t blocks, size_t n, int overlap) {
    return static_cast<int>(std::max<size_t>(1, (blocks * n / overlap + 63) / 64));
}

// The documented sieve: R = rate / overlap, Nyquist R / 2 and spacing R / N in float. A
// component at 0 Hz, above Nyquist (or NaN, which has no bin) stays out; a negative one goes to
// bin 0; otherwise to the whole part of f / spacing. The remainder is the input without the bins
// that hold a target at the end.
Outputs sieved(const std::vector<float> &mags, const std::vector<float> &freqs, float rate, float overlap) {
    const size_t n = mags.size();
    const float r = rate / overlap, nyquist = 0.5f * r, spacing = r / static_cast<float>(n);
    Outputs out = {{0, std::vector<float>(n, 0.0f)}, {1, std::vector<float>(n, 0.0f)}, {2, mags}, {3, freqs}};
    std::map<size_t, size_t> holder;
    for (size_t k = 0; k < n; ++k) {
        const float f = freqs[k];
        if (std::isnan(f) || f > nyquist || f == 0) continue;
        const double whole = std::trunc(static_cast<double>(f / spacing));
        const size_t t = whole < 0 ? 0 : std::min(static_cast<size_t>(whole), n / 2);
        if (mags[k] >= out[0][t]) {
            out[0][t] = mags[k];
            out[1][t] = f;
            holder[t] = k;
        }
    }
    for (auto [t, k] : holder) out[2][k] = out[3][k] = 0;
    return out;
}

// One block of components for N = 1024 at 44100 Hz (spacing 43.06640625 Hz): the documented
// pair at 440 and 445 Hz in bins 3 and 7, equal magnitudes into one target (the later wins),
// zero magnitudes into empty targets, 0 Hz at input bin 0, Nyquist, beyond it, negative, NaN
// and infinite frequencies, NaN magnitudes, and a spread of ordinary components.
void components(std::vector<float> &mags, std::vector<float> &freqs, uint32_t seed) {
    const size_t n = 1024;
    mags.assign(n, 0.0f);
    freqs.assign(n, 0.0f);
    for (size_t k = 0; k < n; ++k) {
        seed = seed * 1664525u + 1013904223u;
        mags[k] = static_cast<float>(seed >> 8) / 16777216.0f * 4;
        seed = seed * 1664525u + 1013904223u;
        freqs[k] = static_cast<float>(seed >> 8) / 16777216.0f * 26000 - 1000;
        if (k % 5 == 0) freqs[k] = static_cast<float>(k) * 43.06640625f * 0.9f;  // crowding targets
        if (freqs[k] > 400 && freqs[k] < 500) freqs[k] += 1000;  // bin 10 is the documented pair's
    }
    const std::pair<float, float> special[] = {
        {3, 0},          {0.5f, 10},      {1, 0},         {1, 440},        {0.25f, 22050.0f}, {0.75f, 22050.001f},
        {2, -300},       {9, quiet_nan},  {2, 445},       {1.5f, inf},     {3.5f, -inf},      {quiet_nan, 1000},
        {1.5f, 1001},    {1.5f, 1002},    {0, 3000},      {0, 3001},       {-1, 5000},        {2, -0.0f},
        {FLT_MAX, 12000}, {inf, 13000},   {1, 21990},     {1, 22049},
    };
    const size_t at[] = {0, 1, 2, 3, 4, 5, 6, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    for (size_t i = 0; i < std::size(special); ++i) {
        mags[at[i]] = special[i].first;
        freqs[at[i]] = special[i].second;
    }
}

}  // namespace

TEST(Freqsieve, SievesEveryComponentIntoItsBinWithAndWithoutTheRemainder) {
    std::vector<float> mags[2], freqs[2];
    components(mags[0], freqs[0], 1);
    components(mags[1], freqs[1], 2);
    // The documented pair: 440 Hz (magnitude 1) and 445 Hz (magnitude 2) both target bin 10,
    // where 445 Hz wins; 0 Hz stays in the remainder's bin 0.
    const auto first = sieved(mags[0], freqs[0], 44100, 1);
    ASSERT_EQ(first.at(0)[10], 2.0f);
    ASSERT_EQ(first.at(1)[10], 445.0f);
    ASSERT_EQ(first.at(2)[0], 3.0f);
    ASSERT_EQ(first.at(2)[3], 1.0f);  // 440 Hz lost its bin to 445 Hz
    ASSERT_EQ(first.at(2)[7], 0.0f);

    struct Form {
        std::string object;
        int overlap;
        float rate_overlap;  // the overlap the class divides the host's rate by
        bool unused;
    };
    for (const Form &form : std::vector<Form>{{"freqsieve~", 1, 1, false},
                                              {"freqsieve~ unused", 1, 1, true},
                                              {"freqsieve~ unused 4", 4, 4, true},
                                              {"freqsieve~ 4", 4, 4, false},
                                              {"freqsieve~ unused", 4, 1, true}}) {
        Case c;
        c.object = form.object;
        c.outlets = form.unused ? "ssss" : "ss";
        c.block = 1024;
        c.overlap = form.overlap;
        c.ticks = ticks_for(2, 1024, form.overlap);
        Outputs expected;
        for (int b = 0; b < 2; ++b) {
            c.signals[0] = concat(c.signals[0], mags[b]);
            c.signals[1] = concat(c.signals[1], freqs[b]);
            auto out = sieved(mags[b], freqs[b], 44100.0f * static_cast<float>(form.overlap), form.rate_overlap);
            for (int o = 0; o < (form.unused ? 4 : 2); ++o) expected[o] = concat(expected[o], out[o]);
        }
        EXPECT_TRUE(vlt::same_alone_and_tapped(c, expected)) << form.object << " in block~ 1024 " << form.overlap;
    }
}

// Bin 0 of the remainder goes only when the sieve took input bin 0; the overlap from the
// "overlap" message, the float inlet, and values below 1; block sizes 1 and 2.
TEST(Freqsieve, RemainderBinZeroOverlapMessagesAndTinyBlocks) {
    struct Row {
        size_t n;
        std::vector<std::pair<int, std::string>> messages;  // at tick 0: inlet, text
        float overlap;
        std::vector<float> mags, freqs;
    };
    const std::vector<Row> rows = {
        {8, {}, 1, {5, 1, 2, 0, 0, 0, 0, 0}, {100, 0, 30000, 0, 0, 0, 0, 0}},         // bin 0 sieved, bin 1 kept
        {8, {}, 1, {5, 1, 2, 0, 0, 0, 0, 0}, {0, -20, 22050, 0, 0, 0, 0, 0}},         // 0 Hz kept; -20 into bin 0
        {8, {{0, "overlap 2"}}, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {100, 6000, 11025, 11026, 2756.25f, -1, 0, 9000}},
        {8, {{2, "4"}}, 4, {1, 2, 3, 4, 5, 6, 7, 8}, {100, 6000, 5512.5f, 5513, 1378.125f, -1, 0, 9000}},
        {8, {{2, "0.5"}}, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {100, 6000, 11025, 22050, 2756.25f, -1, 0, 9000}},
        {8, {{0, "overlap -3"}}, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {100, 6000, 11025, 22050, 2756.25f, -1, 0, 9000}},
        {8, {{2, "1.5"}}, 1.5f, {1, 2, 3, 4, 5, 6, 7, 8}, {100, 6000, 11025, 14700, 2756.25f, -1, 0, 9000}},
        {1, {}, 1, {3}, {22050}},
        {1, {}, 1, {3}, {0}},
        {2, {}, 1, {3, 4}, {100, 22050}},
        {2, {}, 1, {3, 4}, {22050, 100}},
    };
    for (const Row &row : rows) {
        Case c;
        c.object = "freqsieve~ unused";
        c.outlets = "ssss";
        c.block = static_cast<int>(row.n);
        c.ticks = 1;
        for (auto &[inlet, message] : row.messages) c.messages.push_back({0, std::to_string(inlet), message});
        Outputs expected;
        for (size_t b = 0; b < 64 / row.n; ++b) {
            c.signals[0] = concat(c.signals[0], row.mags);
            c.signals[1] = concat(c.signals[1], row.freqs);
            auto out = sieved(row.mags, row.freqs, 44100, row.overlap);
            for (int o = 0; o < 4; ++o) expected[o] = concat(expected[o], out[o]);
        }
        EXPECT_TRUE(vlt::same_alone_and_tapped(c, expected)) << "N " << row.n << " overlap " << row.overlap;
    }
    // The documented first row: bin 0 (100 Hz, bin 0 of 5512.5 Hz bins) is sieved and leaves
    // the remainder; bin 1 (0 Hz) stays in it.
    const auto out = sieved(rows[0].mags, rows[0].freqs, 44100, 1);
    EXPECT_EQ(out.at(2)[0], 0.0f);
    EXPECT_EQ(out.at(2)[1], 1.0f);
    EXPECT_EQ(out.at(0)[0], 5.0f);
    EXPECT_EQ(sieved(rows[1].mags, rows[1].freqs, 44100, 1).at(2)[0], 5.0f);
}

TEST(Freqsieve, CreationArgumentsAndTheirMessages) {
    struct Row {
        std::string arguments;
        size_t outlets;
        float overlap;
        std::vector<std::string> errors;
    };
    const std::string extra = "error: freqsieve~: extra arguments ignored";
    for (const Row &row : std::vector<Row>{
             {"", 2, 1, {}},
             {"2", 2, 2, {}},
             {"0.5", 2, 1, {}},
             {"2 3", 2, 2, {extra}},
             {"unused", 4, 1, {}},
             {"unused 2", 4, 2, {}},
             {"unused -2", 4, 1, {}},
             {"unused foo", 4, 1, {"error: freqsieve~: argument 2: invalid type"}},
             {"unused 2 3", 4, 2, {extra}},
             {"Unused", 2, 1, {"error: freqsieve~: unknown argument"}},
             {"foo 2", 2, 2, {"error: freqsieve~: unknown argument"}},
             {"foo bar baz", 2, 1,
              {"error: freqsieve~: unknown argument", "error: freqsieve~: argument 2: invalid type", extra}},
         }) {
        const std::vector<float> mags = {1, 2, 3, 4, 5, 6, 7, 8}, freqs = {100, 6000, 11025, 11026, 2756.25f, -1, 0, 9000};
        Case c;
        c.object = "freqsieve~ " + row.arguments;
        c.outlets = std::string(row.outlets, 's');
        c.block = 8;
        Outputs expected;
        for (int b = 0; b < 8; ++b) {
            c.signals[0] = concat(c.signals[0], mags);
            c.signals[1] = concat(c.signals[1], freqs);
            auto out = sieved(mags, freqs, 44100, row.overlap);
            for (size_t o = 0; o < row.outlets; ++o) expected[o] = concat(expected[o], out[o]);
        }
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << c.object;
        for (auto &[o, samples] : expected) EXPECT_TRUE(same_bits(r.signals[o], samples)) << c.object << " outlet " << o;
        EXPECT_EQ(r.errors, row.errors) << c.object;
        EXPECT_TRUE(r.notices.empty()) << c.object << vlt::listed(r.notices);
    }
}

// ---------------------------------------------------------------------------------------------
// harmprod~ and fundfreq~

namespace {

// Compression by h: bin j adds into bin trunc(j r), r = 1/h in double rounded to float, the
// index product in float.
std::vector<float> compressed(const std::vector<float> &in, int64_t h) {
    const auto r = static_cast<float>(1.0 / static_cast<double>(h));
    std::vector<float> c(in.size(), 0.0f);
    for (size_t j = 0; j < in.size(); ++j) c[static_cast<size_t>(std::trunc(static_cast<float>(j) * r))] += in[j];
    return c;
}

std::vector<float> harmonic_product(const std::vector<float> &in, int64_t harmonics) {
    HostFloatMode mode;
    auto product = in;
    for (int64_t h = 2; h <= harmonics; ++h) {
        const auto c = compressed(in, h);
        for (size_t k = 1; k < in.size(); ++k) product[k] *= c[k];
    }
    return product;
}

// Magnitude-like blocks with awkward values in them: zeros, a NaN, infinities, products that
// overflow.
std::vector<float> magnitude_block(size_t n, uint32_t seed, bool awkward_values) {
    std::vector<float> v(n);
    for (size_t k = 0; k < n; ++k) {
        seed = seed * 1664525u + 1013904223u;
        v[k] = static_cast<float>(seed >> 8) / 16777216.0f * 3;
    }
    if (awkward_values && n >= 40) {
        v[5] = 0;
        v[17] = quiet_nan;
        v[23] = inf;
        v[30] = 1e30f;
        v[31] = 1e30f;
        v[38] = -2;
        v[39] = -0.0f;
    }
    return v;
}

}  // namespace

TEST(Harmprod, ProductOfCompressedCopiesForEveryCount) {
    // The documented block first.
    const std::vector<float> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(compressed(eight, 2), (std::vector<float>{3, 7, 11, 15, 0, 0, 0, 0}));
    ASSERT_EQ(harmonic_product(eight, 2), (std::vector<float>{1, 14, 33, 60, 0, 0, 0, 0}));

    struct Row {
        std::string object;
        std::vector<std::pair<int, std::string>> messages;  // at tick 1
        int64_t before, after;                              // harmonics in tick 0, from tick 1
    };
    for (const Row &row : std::vector<Row>{
             {"harmprod~", {{0, "set 2"}}, 4, 2},
             {"harmprod~ 3", {{0, "set 7.9"}}, 3, 7},
             {"harmprod~ 1.5", {{0, "set 1.5"}}, 2, 2},
             {"harmprod~ -4", {{0, "set 0"}}, 2, 2},
             {"harmprod~ 12.99", {{0, "set -1e39"}}, 12, 2},
             {"harmprod~ 70", {{0, "set 5"}}, 70, 5},
         }) {
        for (bool awkward_values : {false, true}) {
            Case c;
            c.object = row.object;
            c.block = 64;
            c.ticks = 2;
            for (auto &[inlet, text] : row.messages) c.messages.push_back({1, std::to_string(inlet), text});
            const auto a = magnitude_block(64, 7, awkward_values), b = magnitude_block(64, 8, awkward_values);
            c.signals[0] = concat(a, b);
            const Outputs expected = {{0, concat(harmonic_product(a, row.before), harmonic_product(b, row.after))}};
            EXPECT_TRUE(vlt::same_alone_and_tapped(c, expected, same_nan_alike)) << row.object << " awkward " << awkward_values;
        }
    }
}

// Past the count where every bin compresses into bin 0 nothing changes: a count of 1e9 (or
// infinity) gives the output of that count, in the time of about N passes, or fewer where the
// inputs are finite and not negative and every product has settled to 0, infinity or NaN.
TEST(Harmprod, HugeCountsStopWhereFurtherPassesChangeNothing) {
    for (size_t n : {size_t(1), size_t(2), size_t(64), size_t(1000), size_t(8192)}) {
        // The first h whose compression leaves bins 1 ... N-1 empty: (N-1) r rounds below 1.
        int64_t bound = 2;
        while (static_cast<float>(n - 1) * static_cast<float>(1.0 / static_cast<double>(bound)) >= 1.0f) ++bound;
        ASSERT_LE(bound, static_cast<int64_t>(n) + 1);
        for (bool awkward_values : {false, true}) {
            auto in = magnitude_block(n, 3, awkward_values);
            if (!awkward_values && n >= 64) in[n / 2] = 0;  // an infinite product there meets an empty sum
            const auto at_bound = harmonic_product(in, bound);
            if (n <= 1000) {  // a run of further passes changes no bit
                ASSERT_TRUE(same_bits(harmonic_product(in, bound + 300), at_bound)) << n;
            }
            for (const char *object : {"harmprod~ 1e9", "harmprod~ 1e39"}) {
                Case c;
                c.object = object;
                c.block = static_cast<int>(n);
                c.ticks = ticks_for(2, n, 1);
                // How many blocks of a size that is not a power of two run in that time is the
                // host's own choice.
                const size_t blocks = vlt::blocks_performed(c.block, c.ticks);
                Outputs expected;
                for (size_t b = 0; b < blocks; ++b) {
                    c.signals[0] = concat(c.signals[0], in);
                    expected[0] = concat(expected[0], at_bound);
                }
                EXPECT_TRUE(vlt::same_alone_and_tapped(c, expected, same_nan_alike))
                    << object << " N " << n << " awkward " << awkward_values;
            }
        }
    }
    // The same through "set", inside [block~ 1024 4].
    const auto in = magnitude_block(1024, 5, true);
    int64_t bound = 2;
    while (1023.0f * static_cast<float>(1.0 / static_cast<double>(bound)) >= 1.0f) ++bound;
    Case c;
    c.object = "harmprod~";
    c.block = 1024;
    c.overlap = 4;
    c.ticks = 8;
    c.messages = {{4, "0", "set 1e9"}};
    c.signals[0] = concat(in, in);
    EXPECT_TRUE(vlt::same_alone_and_tapped(c, {{0, concat(harmonic_product(in, 4), harmonic_product(in, bound))}},
                                         same_nan_alike));
}

namespace {

// Into [-pi, pi]: the shifted value rounded to float, fmodf by the float 2 pi, shifted back in
// double.
float wrapped_phase(float d) {
    const double pi = 3.141592653589793;
    const float period = 6.2831855f;
    if (d > 0) return static_cast<float>(static_cast<double>(std::fmod(static_cast<float>(d + pi), period)) - pi);
    return static_cast<float>(static_cast<double>(std::fmod(static_cast<float>(d - pi), period)) + pi);
}

float scrubbed(float x) {
    if (std::isnan(x)) return 0;
    if (std::isinf(x)) return x > 0 ? FLT_MAX : -FLT_MAX;
    return x;
}

// A bin number from a non-negative quotient, as trunc clipped to `limit`.
size_t clipped_bin(float q, size_t limit) {
    const double whole = std::trunc(static_cast<double>(q));
    return whole >= static_cast<double>(limit) || std::isnan(whole) ? limit : static_cast<size_t>(std::max(whole, 0.0));
}

// The documented estimate, step by step, with the phase history it keeps.
struct FundamentalReference {
    float overlap = 1;
    int64_t min_freq = 1, max_freq = 5511;
    std::vector<float> previous;
    size_t last_peak = 0;
    int below = 0, beyond = 0, nan = 0;  // harmonic bins outside the block, by kind

    float estimate(const std::vector<float> &mag, const std::vector<float> &ph, float host_rate) {
        HostFloatMode mode;
        const size_t n = mag.size();
        if (previous.size() != n) previous.assign(n, 0.0f);
        const float r = host_rate / overlap, b = r / static_cast<float>(n);
        const size_t minbin = clipped_bin(static_cast<float>(min_freq) / b, n);
        const size_t top = clipped_bin(static_cast<float>(4 * max_freq) / b + 1, n - 1);
        std::vector<float> product(n, 0.0f);
        for (size_t k = minbin; k <= top && k < n; ++k) product[k] = mag[k];
        for (int64_t h = 2; h <= 4; ++h) {
            const auto c = compressed(mag, h);
            for (size_t k = 1; k < n; ++k) product[k] *= c[k];
        }
        const size_t lo = clipped_bin(static_cast<float>(min_freq) / b - 1, n);
        const size_t hi = clipped_bin(static_cast<float>(max_freq) / b + 2, n);
        for (size_t k = 0; k < lo; ++k) product[k] = 0;
        for (size_t k = hi; k + 2 < n; ++k) product[k] = 0;
        size_t p = 0;
        float best = -FLT_MAX;
        for (size_t k = 0; k < n; ++k)
            if (product[k] > best) best = product[k], p = k;
        last_peak = p;
        std::vector<float> freq(n);
        for (size_t k = 0; k < n; ++k) {
            const float w = wrapped_phase(ph[k] - previous[k]);
            const float scale = (overlap * r) / static_cast<float>(n);
            freq[k] = static_cast<float>(static_cast<double>(scale) / 6.283185307179586 * static_cast<double>(w)) +
                      (static_cast<float>(k) / static_cast<float>(n)) * r;
        }
        previous = ph;
        const float f = freq[p];
        float m_h[5] = {}, f_h[5] = {};
        const float multiple[5] = {0, f, f + f, f * 3, f * 4};
        for (int h = 1; h <= 4; ++h) {
            const double k = std::trunc(static_cast<double>(multiple[h] / b));
            if (k >= 0 && k < static_cast<double>(n)) {  // a bin outside the block adds nothing
                m_h[h] = mag[static_cast<size_t>(k)];
                f_h[h] = freq[static_cast<size_t>(k)];
            } else {
                ++(std::isnan(k) ? nan : k < 0 ? below : beyond);
            }
        }
        const float num = f_h[1] * m_h[1] + (0.5f * f_h[2]) * (2 * m_h[2]) + (f_h[3] / 3) * (3 * m_h[3]) +
                          (0.25f * f_h[4]) * (4 * m_h[4]);
        return scrubbed(num / (m_h[1] + 2 * m_h[2] + 3 * m_h[3] + 4 * m_h[4]));
    }
};

// One analysis frame of a stationary harmonic tone, as a rectangular-window transform of hop N
// sees it: at the bins of harmonic h (f0 h / B and its neighbour) a magnitude and a phase that
// advances by 2 pi f0 h N / R per frame.
void harmonic_frame(size_t n, float rate, float f0, int frame, std::vector<float> &mag, std::vector<float> &ph) {
    mag.assign(n, 0.001f);
    ph.assign(n, 0.0f);
    const float spacing = rate / static_cast<float>(n);
    for (int h = 1; h <= 6; ++h) {
        const double f = static_cast<double>(f0) * h;
        const auto k = static_cast<size_t>(f / spacing);
        if (k + 1 >= n) break;
        const double phase = std::remainder(2 * M_PI * f * static_cast<double>(n) / rate * frame + h, 2 * M_PI);
        mag[k] = 10.0f / static_cast<float>(h);
        mag[k + 1] = 4.0f / static_cast<float>(h);
        ph[k] = ph[k + 1] = static_cast<float>(phase);
    }
}

std::vector<float> noise_block(size_t n, uint32_t seed, float scale, float offset) {
    std::vector<float> v(n);
    for (size_t k = 0; k < n; ++k) {
        seed = seed * 1664525u + 1013904223u;
        v[k] = static_cast<float>(seed >> 8) / 16777216.0f * scale + offset;
    }
    return v;
}

}  // namespace

// Frames of a 220 Hz harmonic tone: from the second frame on the estimate is the tone's
// fundamental; the first is made against zero phases. Then frames whose harmonic bins fall
// outside the block (NaN and negative guesses, an overlap the host does not use), a silent
// frame and a frame whose product peaks in the last bins.
TEST(Fundfreq, EstimatesTheFundamentalOfHarmonicFrames) {
    const size_t n = 1024;
    std::vector<std::vector<float>> mags, phases;
    for (int frame = 0; frame < 4; ++frame) {
        std::vector<float> m, p;
        harmonic_frame(n, 44100, 220, frame, m, p);
        mags.push_back(m);
        phases.push_back(p);
    }
    FundamentalReference check;
    check.min_freq = 80;
    check.max_freq = 1000;
    check.estimate(mags[0], phases[0], 44100);
    EXPECT_NEAR(check.estimate(mags[1], phases[1], 44100), 220.0f, 0.01f);
    EXPECT_EQ(check.last_peak, 5u);

    // Awkward frames: NaN phases everywhere (NaN guess), phases that make the guess negative,
    // zeros (silence), infinities and NaN magnitudes, a product peaking in bin N-1.
    auto nan_phases = phases[2];
    std::fill(nan_phases.begin(), nan_phases.end(), quiet_nan);
    auto backwards = phases[1];  // after frame 2, a phase step of -2 at every bin: F < 0
    for (size_t k = 0; k < n; ++k) backwards[k] = wrapped_phase(phases[2][k] - 2);
    std::vector<float> silence(n, 0.0f);
    auto loud = mags[1];
    loud[10] = inf;
    loud[15] = quiet_nan;
    auto last_bins = noise_block(n, 4, 0.01f, 0);
    last_bins[n - 1] = last_bins[n - 2] = 1e9f;
    const auto noise_phases = noise_block(n, 5, 6, -3);
    // Under overlap 16 the guess at bin 255 moves up by 3 / 2 pi of 16 bins: its fourth
    // harmonic lies past the block.
    auto top_harmonics = noise_block(n, 6, 0.01f, 0);
    for (size_t k : {255, 510, 765, 1020}) top_harmonics[k] = 100;
    auto top_phases = noise_phases;
    top_phases[255] = wrapped_phase(noise_phases[255] + 3);
    // A peak at bin 0 with a phase step of -3: a negative guess, whose harmonics under overlap 16
    // lie below bin 0.
    auto dc = noise_block(n, 7, 0.01f, 0);
    dc[0] = 1e6f;
    auto dc_phases = top_phases;
    dc_phases[0] = wrapped_phase(top_phases[0] - 3);
    const std::vector<std::pair<std::vector<float>, std::vector<float>>> frames = {
        {mags[0], phases[0]}, {mags[1], phases[1]}, {mags[2], phases[2]}, {mags[3], nan_phases},
        {mags[2], phases[2]}, {mags[3], backwards},  {silence, phases[1]}, {loud, phases[2]},
        {last_bins, noise_phases}, {top_harmonics, top_phases}, {dc, dc_phases},
    };
    struct Form {
        std::string object;
        int host_overlap;
        float overlap;
        int64_t min_freq, max_freq;
    };
    for (const Form &form : std::vector<Form>{{"fundfreq~ 80 1000", 1, 1, 80, 1000},
                                              {"fundfreq~ 80 1000 4", 4, 4, 80, 1000},
                                              {"fundfreq~ 1 5000 16", 1, 16, 1, 5000},
                                              {"fundfreq~ 2 5000", 1, 1, 2, 5000}}) {
        FundamentalReference reference;
        reference.overlap = form.overlap;
        reference.min_freq = form.min_freq;
        reference.max_freq = form.max_freq;
        Case c;
        c.object = form.object;
        c.block = static_cast<int>(n);
        c.overlap = form.host_overlap;
        c.ticks = ticks_for(frames.size(), n, form.host_overlap);
        Outputs expected;
        for (auto &[m, p] : frames) {
            c.signals[0] = concat(c.signals[0], m);
            c.signals[1] = concat(c.signals[1], p);
            const float host_rate = 44100.0f * static_cast<float>(form.host_overlap);
            expected[0] = concat(expected[0], std::vector<float>(n, reference.estimate(m, p, host_rate)));
        }
        EXPECT_TRUE(vlt::same_alone_and_tapped(c, expected)) << form.object;
        if (form.overlap == 16) {  // the frames reach past both ends of the block
            EXPECT_GT(reference.below, 0);
            EXPECT_GT(reference.beyond, 0);
        }
        EXPECT_GT(reference.nan, 0);
    }
}

// Every message and inlet, with the settings each leaves worked out by hand from the rules:
// clamped to 1 ... 5511, a minimum above the maximum (or the reverse) swapping roles, an overlap
// below 1 giving 1. The estimate of noise spectra depends on all three.
TEST(Fundfreq, MessagesInletsAndCreationArguments) {
    const size_t n = 1024;
    struct Step {
        std::vector<std::pair<std::string, std::string>> messages;  // inlet, text
        float overlap;
        int64_t min_freq, max_freq;
    };
    const std::vector<Step> steps = {
        {{}, 1, 1, 5511},
        {{{"0", "min_freq 6000"}}, 1, 5511, 5511},
        {{{"0", "min_freq 0.3"}}, 1, 1, 5511},
        {{{"0", "max_freq 500"}, {"0", "min_freq 900"}}, 1, 500, 900},
        {{{"0", "min_freq 200"}, {"0", "max_freq 100"}}, 1, 100, 200},
        {{{"0", "overlap 2.5"}, {"0", "max_freq 4000.9"}}, 2.5f, 100, 4000},
        {{{"0", "overlap 0.5"}}, 1, 100, 4000},
        {{{"2", "300"}, {"3", "3000"}, {"4", "2"}}, 2, 300, 3000},
        {{{"3", "-1e39"}, {"2", "1e39"}, {"4", "-1e39"}}, 1, 1, 5511},
        {{{"3", "120.7"}, {"4", "1e39"}}, inf, 1, 120},
    };
    Case c;
    c.object = "fundfreq~";
    c.block = static_cast<int>(n);
    c.ticks = ticks_for(steps.size(), n, 1);
    FundamentalReference reference;
    Outputs expected;
    for (size_t b = 0; b < steps.size(); ++b) {
        for (auto &[inlet, text] : steps[b].messages) c.messages.push_back({static_cast<int>(b * n / 64), inlet, text});
        const auto m = noise_block(n, 10 + b, 2, 0), p = noise_block(n, 30 + b, 6, -3);
        c.signals[0] = concat(c.signals[0], m);
        c.signals[1] = concat(c.signals[1], p);
        reference.overlap = steps[b].overlap;
        reference.min_freq = steps[b].min_freq;
        reference.max_freq = steps[b].max_freq;
        expected[0] = concat(expected[0], std::vector<float>(n, reference.estimate(m, p, 44100)));
    }
    EXPECT_TRUE(vlt::same_alone_and_tapped(c, expected));

    struct Row {
        std::string object;
        float overlap;
        int64_t min_freq, max_freq;
        std::vector<std::string> errors;
    };
    const std::string invalid = "error: fundfreq~: invalid argument ";
    for (const Row &row : std::vector<Row>{
             {"fundfreq~ 80 1000 4", 4, 80, 1000, {}},
             {"fundfreq~ 80 foo", 1, 80, 5511, {invalid + "2 type"}},
             {"fundfreq~ 900 500", 1, 500, 900, {}},
             {"fundfreq~ foo bar baz", 1, 1, 5511, {invalid + "1 type", invalid + "2 type", invalid + "3 type"}},
             {"fundfreq~ 100 200 2 7", 2, 100, 200, {"error: fundfreq~: extra arguments ignored"}},
             {"fundfreq~ 0 9999 0", 1, 1, 5511, {}},
         }) {
        Case a;
        a.object = row.object;
        a.block = static_cast<int>(n);
        a.ticks = ticks_for(2, n, 1);
        FundamentalReference ref;
        ref.overlap = row.overlap;
        ref.min_freq = row.min_freq;
        ref.max_freq = row.max_freq;
        std::vector<float> want;
        for (int b = 0; b < 2; ++b) {
            const auto m = noise_block(n, 50 + b, 2, 0), p = noise_block(n, 70 + b, 6, -3);
            a.signals[0] = concat(a.signals[0], m);
            a.signals[1] = concat(a.signals[1], p);
            want = concat(want, std::vector<float>(n, ref.estimate(m, p, 44100)));
        }
        auto r = vlt::run(a);
        ASSERT_EQ(r.status, 0) << row.object;
        EXPECT_TRUE(same_bits(r.signals[0], want)) << row.object;
        EXPECT_EQ(r.errors, row.errors) << row.object;
        EXPECT_TRUE(r.notices.empty()) << row.object << vlt::listed(r.notices);
    }
}

// ---------------------------------------------------------------------------------------------
// oscbank~

namespace {

// sin(2 pi i / 8192): the float nearest (i / 8192) 2 pi, in double, through sinf.
const std::vector<float> &sine_table() {
    static std::vector<float> table = [] {
        std::vector<float> t(8192, 0.0f);
        for (int i = 1; i < 8192; ++i)
            t[i] = sinf(static_cast<float>(static_cast<double>(static_cast<float>(i) * 0.0001220703125f) * 6.283185307179586));
        return t;
    }();
    return table;
}

// The documented bank: per block a hop of N / overlap samples, amplitude and increment ramped
// from last block's targets, oscillators below the threshold silent at phase 0, the phase
// wrapped through the low 13 bits of its whole part (0 for infinities and NaN).
struct BankReference {
    int64_t overlap = 1;
    float rate = 44100;
    std::vector<float> phase, amp, inc;
    std::vector<float> block(const std::vector<float> &amps, const std::vector<float> &freqs) {
        HostFloatMode mode;
        const auto n = static_cast<int64_t>(amps.size());
        if (phase.size() != size_t(n / 2)) phase.assign(n / 2, 0), amp.assign(n / 2, 0), inc.assign(n / 2, 0);
        const int64_t hop = n / overlap;
        const auto amp_scale = static_cast<float>(1.0 / static_cast<double>(n) * static_cast<double>(overlap));
        const float r = rate / static_cast<float>(overlap);
        const auto inc_scale = static_cast<float>(1.0 / static_cast<double>(r) * 8192);
        const auto d = static_cast<float>(1.0 / static_cast<double>(hop));
        const float threshold = 1.5848931e-05f;
        std::vector<float> out(n, 0.0f);
        for (int64_t k = 0; k < n / 2; ++k) {
            const float amp_target = amps[k] * amp_scale, inc_target = freqs[k] * inc_scale;
            const float amp_step = (amp_target - amp[k]) * d, inc_step = (inc_target - inc[k]) * d;
            if (amp[k] == 0 && amp_target == 0 && hop > 0) {  // silent throughout: quicker, the same
                phase[k] = 0;
            } else {
                for (int64_t j = 0; j < hop; ++j) {
                    if (amp[k] < threshold) {
                        phase[k] = 0;
                    } else {
                        const auto i = static_cast<int64_t>(std::trunc(static_cast<double>(phase[k]))) & 8191;
                        out[j] += amp[k] * sine_table()[i];
                        const float p = phase[k] + inc[k];
                        const double t = std::trunc(static_cast<double>(p));
                        if (!std::isfinite(p) || std::fabs(t) >= 9.2233720368547758e18) {
                            phase[k] = std::isfinite(p) ? (p - static_cast<float>(t)) + 0.0f : 0.0f;
                        } else {
                            const auto whole = static_cast<int64_t>(t);
                            phase[k] = (p - static_cast<float>(t)) + static_cast<float>(whole & 8191);
                        }
                    }
                    amp[k] += amp_step;
                    inc[k] += inc_step;
                }
            }
            amp[k] = amp_target;
            inc[k] = inc_target;
        }
        return out;
    }
};

struct BankFrame {
    std::vector<float> amps, freqs;
};

// oscbank~ in blocks of 64, four of them, fed one frame over and over: bin 3 of amplitude
// `amplitude` at 1/64 of the rate (128 table steps a sample), and the output the reference gives.
Case one_bin_bank(float amplitude, Outputs &expected) {
    BankFrame frame = {std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f)};
    frame.amps[3] = amplitude;
    frame.freqs[3] = 689.0625f;
    BankReference reference;
    Case c;
    c.object = "oscbank~";
    c.ticks = 4;
    for (int b = 0; b < c.ticks; ++b) {
        c.signals[0] = concat(c.signals[0], frame.amps);
        c.signals[1] = concat(c.signals[1], frame.freqs);
        expected[0] = concat(expected[0], reference.block(frame.amps, frame.freqs));
    }
    return c;
}

}  // namespace

// The documented sine: overlap 1, N = 64, one bin of amplitude 32: after the first block's fade
// in, a sine of amplitude 0.5 filling the block.
TEST(Oscbank, OneBinIsASineOfItsAmplitudeAfterTheFadeIn) {
    Outputs expected;
    const Case c = one_bin_bank(32, expected);
    // In block 0 the increment ramps by 2 a sample from 0 and the first sample is silent (its
    // amplitude is 0), so block 1 starts at phase 2 (1 + ... + 63) = 4032 steps, and from there
    // every sample is 0.5 sin(2 pi (4032 + 128 j) / 8192).
    for (int j = 0; j < 128; ++j)
        EXPECT_NEAR(expected[0][64 + j], 0.5 * std::sin(2 * M_PI * (4032 + 128 * j) / 8192.0), 1e-6) << j;
    EXPECT_TRUE(vlt::same_alone_and_tapped(c, expected));
}

// The threshold, 10^(-96/20): a bin exactly at it sounds, one a float below it stays silent. Each
// is alone in its frame, so nothing louder hides it; after block 0's fade in (below the threshold
// throughout) its amplitude holds, and the sine it gives has that amplitude.
TEST(Oscbank, ABinExactlyAtTheThresholdSoundsOneBelowItIsSilent) {
    const float threshold = 1.5848931e-05f;
    for (float amplitude : {threshold, std::nextafter(threshold, 0.0f)}) {
        Outputs expected;
        const Case c = one_bin_bank(amplitude * 64, expected);  // the bank scales amplitudes by V / N
        float loudest = 0;
        for (size_t j = 64; j < expected[0].size(); ++j) loudest = std::max(loudest, std::fabs(expected[0][j]));
        if (amplitude == threshold) {
            EXPECT_GT(loudest, 0.99f * threshold);
            EXPECT_LE(loudest, threshold);
        } else {
            EXPECT_EQ(loudest, 0.0f);
        }
        EXPECT_TRUE(vlt::same_alone_and_tapped(c, expected)) << "amplitude " << amplitude;
    }
}

// Ramps, the threshold, restarts at phase 0, negative and huge increments, NaN and infinite
// amplitudes and frequencies, over several blocks of changing spectra, in [block~ 1024 4] and
// at block sizes 1, 2, 64 and 65536.
TEST(Oscbank, RampsThresholdRestartsAndAwkwardValues) {
    const float threshold = 1.5848931e-05f;
    struct Form {
        std::string object;
        int block, host_overlap;
        int64_t overlap;
        int blocks;
    };
    for (const Form &form : std::vector<Form>{{"oscbank~", 64, 1, 1, 8},
                                              {"oscbank~ 4", 1024, 4, 4, 6},
                                              {"oscbank~ 2", 64, 1, 2, 4},
                                              {"oscbank~ 128", 64, 1, 128, 3},
                                              {"oscbank~", 1, 1, 1, 64},
                                              {"oscbank~", 2, 1, 1, 32},
                                              {"oscbank~", 65536, 1, 1, 2}}) {
        const size_t n = form.block;
        BankReference reference;
        reference.overlap = form.overlap;
        reference.rate = 44100.0f * static_cast<float>(form.host_overlap);
        const float amp_scale = static_cast<float>(1.0 / n * form.overlap);
        Case c;
        c.object = form.object;
        c.block = form.block;
        c.overlap = form.host_overlap;
        c.ticks = ticks_for(form.blocks, n, form.host_overlap);
        Outputs expected;
        for (int b = 0; b < static_cast<int>(c.ticks * 64 * form.host_overlap / n); ++b) {
            BankFrame f = {std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
            const size_t bins = std::min<size_t>(n / 2, 40);
            for (size_t k = 0; k < bins; ++k) {
                uint32_t seed = static_cast<uint32_t>(k * 7919 + b * 104729 + 1);
                for (int i = 0; i < 3; ++i) seed = seed * 1664525u + 1013904223u;
                f.amps[k] = static_cast<float>(seed >> 8) / 16777216.0f * (b % 3 == 2 ? 0.0f : 1.0f);
                seed = seed * 1664525u + 1013904223u;
                f.freqs[k] = static_cast<float>(seed >> 8) / 16777216.0f * 30000 - 8000;
            }
            if (bins >= 40) {
                f.amps[1] = threshold / amp_scale;                  // exactly at the threshold: sounds
                f.amps[2] = std::nextafter(threshold, 0.0f) / amp_scale;  // just below: silent
                f.freqs[4] = 0;                                      // holds its phase
                f.freqs[5] = -5512.5f;                               // backwards, wrapping through 0
                f.freqs[6] = b % 2 ? 1e30f : -3e12f;                 // phases far beyond the table
                f.freqs[7] = b % 2 ? inf : quiet_nan;
                f.freqs[8] = -inf;
                f.amps[9] = b == 1 ? quiet_nan : 0.5f;               // NaN is not below the threshold
                f.amps[10] = b == 2 ? inf : 0.25f;
                f.amps[11] = FLT_MAX;
                f.amps[12] = -1;                                     // always below the threshold
                f.amps[13] = b % 4 == 0 ? 1 : 0;  // fades out, rests a whole block, restarts at entry 0
                f.amps[14] = 1e-20f;
                f.amps[15] = b == 0 ? 0 : 2e-3f * static_cast<float>(n) / static_cast<float>(form.overlap);
            }
            c.signals[0] = concat(c.signals[0], f.amps);
            c.signals[1] = concat(c.signals[1], f.freqs);
            expected[0] = concat(expected[0], reference.block(f.amps, f.freqs));
        }
        const size_t hop = n / form.overlap;
        for (size_t j = hop; j < n; ++j) ASSERT_EQ(expected[0][j], 0.0f) << form.object << " " << j;
        EXPECT_TRUE(vlt::same_alone_and_tapped(c, expected, same_nan_alike)) << form.object << " in block~ " << n;
    }
}

TEST(Oscbank, CreationArgumentsAndTheOverlapMessage) {
    struct Row {
        std::string object;
        std::vector<std::pair<std::string, std::string>> messages;  // at block 2: inlet, text
        int64_t before, after;
        std::vector<std::string> errors;
    };
    const std::string extra = "error: oscbank~: extra arguments ignored";
    for (const Row &row : std::vector<Row>{
             {"oscbank~ 0.5", {{"0", "overlap 2"}}, 1, 2, {}},
             {"oscbank~ -3", {{"2", "2.9"}}, 1, 2, {}},
             {"oscbank~ 2.7", {{"2", "0.5"}}, 2, 1, {}},
             {"oscbank~ foo", {{"0", "overlap 1e39"}}, 1, int64_t(1) << 62, {"error: oscbank~: invalid argument type"}},
             {"oscbank~ 4 5", {{"2", "-1e39"}}, 4, 1, {extra}},
             {"oscbank~ foo 5", {}, 1, 1, {"error: oscbank~: invalid argument type", extra}},
             {"oscbank~ 1e39", {{"0", "overlap 64"}}, int64_t(1) << 62, 64, {}},
         }) {
        BankReference reference;
        reference.overlap = row.before;
        Case c;
        c.object = row.object;
        c.ticks = 5;
        for (auto &[inlet, text] : row.messages) c.messages.push_back({2, inlet, text});
        Outputs expected;
        for (int b = 0; b < c.ticks; ++b) {
            if (b == 2) reference.overlap = row.after;
            auto amps = noise_block(64, 90 + b, 1, 0), freqs = noise_block(64, 95 + b, 8000, 100);
            c.signals[0] = concat(c.signals[0], amps);
            c.signals[1] = concat(c.signals[1], freqs);
            expected[0] = concat(expected[0], reference.block(amps, freqs));
        }
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << row.object;
        EXPECT_TRUE(same_bits(r.signals[0], expected[0])) << row.object;
        EXPECT_EQ(r.errors, row.errors) << row.object;
        EXPECT_TRUE(r.notices.empty()) << row.object << vlt::listed(r.notices);
    }
}

// ---------------------------------------------------------------------------------------------
// Patches a user would build.

// A tone of three harmonics of 220 Hz through pafft~ and cartopolar~ in blocks of 1024: from the
// second block on fundfreq~ reports 220 Hz.
TEST(UserPatches, FundfreqFindsTheFundamentalOfAHarmonicTone) {
    Case c;
    c.object = "fundfreq~ 80 1000";
    c.block = 1024;
    c.ticks = 16 * 6;
    c.arrays = {{"ones", 1024, std::vector<float>(1024, 1.0f)}};  // a rectangular window
    c.extra = {
        "#X obj 10 10 osc~ 220;\n#X obj 10 10 osc~ 440;\n#X obj 10 10 osc~ 660;\n#X obj 10 10 +~;\n"
        "#X obj 10 10 +~;\n#X obj 10 10 pafft~ ones;\n#X obj 10 10 cartopolar~;\n"
        "#X connect 2 0 5 0;\n#X connect 3 0 5 1;\n#X connect 5 0 6 0;\n#X connect 4 0 6 1;\n"
        "#X connect 6 0 7 0;\n#X connect 7 0 8 0;\n#X connect 7 1 8 1;\n#X connect 8 0 1 0;\n#X connect 8 1 1 1;"};
    auto r = vlt::run(c);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    ASSERT_EQ(r.signals[0].size(), 6u * 1024);
    for (size_t b = 1; b < 6; ++b) {
        EXPECT_NEAR(r.signals[0][b * 1024], 220.0f, 0.5f) << "block " << b;
        EXPECT_EQ(r.signals[0][b * 1024], r.signals[0][b * 1024 + 1023]);
    }
}

namespace {

// The frequency of a signal from its upward zero crossings, interpolated linearly.
double crossing_frequency(const std::vector<float> &x, double rate) {
    std::vector<double> crossings;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) crossings.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    if (crossings.size() < 2) return 0;
    return rate * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}

}  // namespace

// One bin of 1000 Hz in [block~ 1024 4]: the hops at the head of each block, laid end to end as
// the host's overlap-add lays them, are a continuous sine of 1000 Hz and amplitude 1.
TEST(UserPatches, OscbankResynthesisesASineAtItsFrequency) {
    const size_t n = 1024, hop = 256, blocks = 40;
    std::vector<float> amps(n, 0.0f), freqs(n, 0.0f);
    amps[23] = 256;  // 256 x 4 / 1024 = 1
    freqs[23] = 1000;
    Case c;
    c.object = "oscbank~ 4";
    c.block = n;
    c.overlap = 4;
    c.ticks = static_cast<int>(blocks * hop / 64);
    for (size_t b = 0; b < blocks; ++b) {
        c.signals[0] = concat(c.signals[0], amps);
        c.signals[1] = concat(c.signals[1], freqs);
    }
    auto r = vlt::run(c);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.signals[0].size(), blocks * n);
    std::vector<float> laid;
    for (size_t b = 1; b < blocks; ++b) {
        for (size_t j = hop; j < n; ++j) ASSERT_EQ(r.signals[0][b * n + j], 0.0f);
        laid.insert(laid.end(), r.signals[0].begin() + b * n, r.signals[0].begin() + b * n + hop);
    }
    EXPECT_NEAR(crossing_frequency(laid, 44100), 1000.0, 0.5);
    EXPECT_NEAR(*std::max_element(laid.begin(), laid.end()), 1.0f, 1e-3f);
    // Continuity across hops: no step larger than the sine's steepest, 2 pi 1000 / 44100.
    for (size_t i = 1; i < laid.size(); ++i) ASSERT_LT(std::fabs(laid[i] - laid[i - 1]), 0.1430f) << i;
}

// osc~ at the centre of bin 23 of 1024 (990.52734375 Hz) through pafft~ (rectangular window) and
// cartofreq~: that bin alone carries the tone, reports its frequency, and oscbank~ turns it into a
// sine of that frequency. A unit cosine gives the bin a magnitude of N / 2, which oscbank~ scales
// by 1 / N: amplitude 0.5. (With hops of a whole block a bin reports the tone's frequency only
// within half a bin of it, so an off-centre tone would also sound in its neighbours, a bin apart.)
TEST(UserPatches, OscbankFedByCartofreqResynthesisesTheSine) {
    const size_t n = 1024, blocks = 12;
    Case c;
    c.object = "oscbank~";
    c.block = n;
    c.ticks = static_cast<int>(blocks * n / 64);
    c.arrays = {{"ones", static_cast<int>(n), std::vector<float>(n, 1.0f)}};  // a rectangular window
    c.extra = {"#X obj 10 10 osc~ 990.52734375;\n#X obj 10 10 pafft~ ones;\n#X obj 10 10 cartofreq~;\n"
               "#X connect 2 0 3 0;\n#X connect 3 0 4 0;\n#X connect 3 1 4 1;\n#X connect 4 0 1 0;\n"
               "#X connect 4 1 1 1;"};
    auto r = vlt::run(c);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    ASSERT_EQ(r.signals[0].size(), blocks * n);
    const std::vector<float> steady(r.signals[0].begin() + 3 * n, r.signals[0].end());
    EXPECT_NEAR(crossing_frequency(steady, 44100), 990.52734375, 0.2);
    EXPECT_NEAR(*std::max_element(steady.begin(), steady.end()), 0.5f, 0.01f);
}

// Floats into the unconnected signal inlets of freqsieve~, fundfreq~ and oscbank~ are constant
// blocks from the next block on.
TEST(SignalInlets, FloatsAreConstantBlocks) {
    const size_t n = 64;
    const std::vector<float> zeros(n, 0.0f), mags(n, 0.5f), freqs(n, 440.0f), phases(n, 0.75f);
    auto twice = [](const std::vector<float> &first, const std::vector<float> &second) { return concat(first, second); };
    {
        Case c;
        c.object = "freqsieve~ unused";
        c.outlets = "ssss";
        c.ticks = 2;
        c.messages = {{1, "0", "0.5"}, {1, "1", "440"}};
        const auto before = sieved(zeros, zeros, 44100, 1), after = sieved(mags, freqs, 44100, 1);
        Outputs expected;
        for (int o = 0; o < 4; ++o) expected[o] = twice(before.at(o), after.at(o));
        EXPECT_TRUE(vlt::same_alone_and_tapped(c, expected)) << c.object;
    }
    {
        Case c;
        c.object = "fundfreq~";
        c.ticks = 3;
        c.messages = {{1, "0", "0.5"}, {1, "1", "0.75"}};
        FundamentalReference reference;
        std::vector<float> expected;
        for (int b = 0; b < 3; ++b)
            expected = concat(expected, std::vector<float>(n, reference.estimate(b ? mags : zeros, b ? phases : zeros, 44100)));
        EXPECT_TRUE(vlt::same_alone_and_tapped(c, {{0, expected}})) << c.object;
    }
    {
        Case c;
        c.object = "oscbank~";
        c.ticks = 3;
        c.messages = {{1, "0", "0.5"}, {1, "1", "440"}};
        BankReference reference;
        std::vector<float> expected;
        for (int b = 0; b < 3; ++b) expected = concat(expected, reference.block(b ? mags : zeros, b ? freqs : zeros));
        EXPECT_TRUE(vlt::same_alone_and_tapped(c, {{0, expected}})) << c.object;
    }
}
