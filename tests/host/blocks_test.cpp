// Block utilities and control bridges in the host: rotate~, blocksmooth~, ctltosig~,
// sigtoctl~, dspbang~, monitor~ and tabindex~.
#include <sys/wait.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "harness.h"
#include "rotation_reference.h"

using vlt::Case;
using vlt::from_bits;
using vlt::HostFloatMode;
using vlt::run;
using vlt::expected_rotation;
using vlt::rotated;
using vlt::run_under_valgrind;
using vlt::same_bits;
using namespace vlt::awkward;

namespace {

const float negative_denormal = from_bits(0x80400000);

// Every awkward float a signal can carry.
const std::vector<float> specials = {quiet_nan,         inf,     -inf,     0.0f,   -0.0f, tiny_denormal,
                                     negative_denormal, FLT_MAX, -FLT_MAX, 1e-30f, -1e30f};

std::vector<float> repeat(const std::vector<float> &block, int times) {
    std::vector<float> all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), block.begin(), block.end());
    return all;
}

std::vector<float> ramp(size_t n, float start = 1) {
    std::vector<float> values(n);
    for (size_t i = 0; i < n; ++i) values[i] = start + static_cast<float>(i);
    return values;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ctltosig~, sigtoctl~, blocksmooth~

TEST(Bridges, MapRangesSampleBySample) {
    // The documented points first, then the formulas on awkward values.
    std::vector<float> input = {0, 0.5f, 1, 2, -1, 3, 0.1f, -0.3f, 12345.678f, 1e7f};
    input.insert(input.end(), specials.begin(), specials.end());
    struct Map {
        const char *object;
        std::function<float(float)> formula;
        std::vector<float> documented;
    };
    for (const Map &m : std::vector<Map>{
             {"ctltosig~", [](float x) { return (x + x) - 1.0f; }, {-1, 0, 1, 3, -3, 5}},
             {"sigtoctl~", [](float x) { return (x + 1.0f) * 0.5f; }, {0.5f, 0.75f, 1, 1.5f, 0, 2}}}) {
        Case c;
        c.object = m.object;
        c.signals[0] = input;
        auto r = run(c);
        ASSERT_EQ(r.status, 0) << m.object;
        std::vector<float> expected(64, m.formula(0));
        {
            HostFloatMode mode;
            for (size_t i = 0; i < input.size(); ++i) expected[i] = m.formula(input[i]);
        }
        for (size_t i = 0; i < m.documented.size(); ++i) EXPECT_EQ(expected[i], m.documented[i]) << m.object << i;
        EXPECT_TRUE(same_bits(r.signals[0], expected)) << m.object;
        EXPECT_TRUE(r.errors.empty()) << m.object << vlt::listed(r.errors);
    }
}

TEST(Blocksmooth, HoldsTheLastNonZeroSampleOfTheBlock) {
    Case c;
    c.object = "blocksmooth~";
    c.block = 8;
    c.ticks = 1;
    // NaN counts as non-zero; -0 and (in the host's mode) denormals count as zero.
    c.signals[0] = {0, 2, 0, 0, 5, 0, 0, 0,                                         //
                    0, 0, 7, 0, 0, 0, 0, 0,                                         //
                    -0.0f, quiet_nan, 0, tiny_denormal, inf, 0, -FLT_MAX, -0.0f,    //
                    -3, 0, -0.0f, negative_denormal, 1e-30f, 0, 0, 0};
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    std::vector<float> expected = {0, 2, 2, 2, 5, 5, 5, 5,                                            //
                                   0, 0, 7, 7, 7, 7, 7, 7,                                            //
                                   0, quiet_nan, quiet_nan, quiet_nan, inf, inf, -FLT_MAX, -FLT_MAX,  //
                                   -3, -3, -3, -3, 1e-30f, 1e-30f, 1e-30f, 1e-30f};
    expected.resize(64, 0.0f);
    EXPECT_TRUE(same_bits(r.signals[0], expected));
}

// A float sent to an unconnected main inlet before tick k drives the object from block k.
TEST(Bridges, MainInletFloatApplies) {
    struct Point {
        const char *object;
        float before, after;  // output for the inlet's initial 0 and for 0.25
    };
    for (const Point &p : std::vector<Point>{{"ctltosig~", -1, -0.5f},
                                             {"sigtoctl~", 0.5f, 0.625f},
                                             {"blocksmooth~", 0, 0.25f},
                                             {"rotate~", 0, 0.25f},
                                             {"rotate~ 1", 0, 0.25f}}) {
        Case c;
        c.object = p.object;
        c.ticks = 3;
        c.messages = {{1, "0", "0.25"}};
        auto r = run(c);
        ASSERT_EQ(r.status, 0) << p.object;
        std::vector<float> expected(64, p.before);
        expected.resize(192, p.after);
        EXPECT_TRUE(same_bits(r.signals[0], expected)) << p.object;
    }
}

// ---------------------------------------------------------------------------------------------
// rotate~. The host gives the output the memory of the rotation signal (signal form) or of the
// input (argument form), so these cases run with input and output shared.

TEST(Rotate, SignalFormRotatesByTheFirstRotationSampleOfEachBlock) {
    // The reference against the documented examples first.
    const std::vector<float> four = {1, 2, 3, 4};
    for (auto &[amount, out] : std::vector<std::pair<float, std::vector<float>>>{
             {1, {4, 1, 2, 3}}, {-1, {2, 3, 4, 1}}, {4, {1, 2, 3, 4}}, {0, {1, 2, 3, 4}}, {5.7f, {4, 1, 2, 3}}})
        ASSERT_EQ(rotated(four, expected_rotation(amount, 4)), out) << amount;
    ASSERT_EQ(expected_rotation(9, 4), 1);

    const std::vector<float> amounts = {1,        -1,       4,          0,         5.7f,      -5.7f,
                                        2.9f,     -2.9f,    9,          -4,        -9,        1e20f,
                                        -1e20f,   FLT_MAX,  -FLT_MAX,   0x1p63f,   -0x1p63f,  0x1p62f + 0x1p40f,
                                        quiet_nan, inf,     -inf,       -0.0f,     tiny_denormal, 16777217.0f,
                                        -33554436.0f};
    // N = 4 as documented, and 6, where whole numbers beyond 2^24 still have remainders.
    for (int n : {4, 6}) {
        Case c;
        c.object = "rotate~";
        c.block = n;
        std::vector<float> input, rotation, expected;
        for (size_t b = 0; b < amounts.size(); ++b) {
            const std::vector<float> block = ramp(n, 10.0f * b + 1);
            input.insert(input.end(), block.begin(), block.end());
            // Only the first sample of the block counts; the others say 1.
            std::vector<float> amount(n, 1.0f);
            amount[0] = amounts[b];
            rotation.insert(rotation.end(), amount.begin(), amount.end());
            const auto out = rotated(block, expected_rotation(amounts[b], n));
            expected.insert(expected.end(), out.begin(), out.end());
        }
        c.signals[0] = input;
        c.signals[1] = rotation;
        c.ticks = static_cast<int>(amounts.size());  // at least one block a tick
        // Alone the host hands the input's memory to the output; tapped, the two are separate.
        // The blocks after the documented ones carry silence.
        auto leading = [](const std::vector<float> &actual, const std::vector<float> &want) {
            if (actual.size() < want.size()) return same_bits(actual, want);
            return same_bits(std::vector<float>(actual.begin(), actual.begin() + want.size()), want);
        };
        EXPECT_TRUE(vlt::same_alone_and_tapped(c, expected, leading)) << "block " << n;
    }
}

// Blocks of 4 run 16 to a tick, so a float sent before tick 2 applies from block 32.
TEST(Rotate, FloatIntoTheRotationInlet) {
    struct Form {
        const char *object;
        int64_t before;  // rotation until a float 1 reaches the right inlet
        std::vector<std::string> notices;
    };
    const std::vector<float> block = {1, 2, 3, 4};
    for (const Form &f : std::vector<Form>{{"rotate~ 3", 3, {}},
                                           {"rotate~ 3 4", 3, {"rotate~: extra arguments ignored"}},
                                           {"rotate~ foo", 0, {}},
                                           {"rotate~", 0, {}}}) {
        Case c;
        c.object = f.object;
        c.block = 4;
        c.ticks = 4;
        c.signals[0] = repeat(block, 64);
        c.messages = {{2, "1", "1"}};
        auto r = run(c);
        ASSERT_EQ(r.status, 0) << f.object;
        auto expected = repeat(rotated(block, f.before), 32);
        const auto after = repeat(rotated(block, 1), 32);
        expected.insert(expected.end(), after.begin(), after.end());
        expected.resize(4 * 64, 0.0f);  // the input has run out
        EXPECT_TRUE(same_bits(r.signals[0], expected)) << f.object;
        EXPECT_EQ(r.errors, std::vector<std::string>{}) << f.object;
        for (auto &notice : f.notices) EXPECT_EQ(vlt::count_containing(r.notices, notice), 1) << f.object;
        EXPECT_EQ(vlt::count_containing(r.notices, "extra arguments"), static_cast<int>(f.notices.size())) << f.object;
    }
}

TEST(Rotate, HugeCreationArgumentsRotateByTheirRemainder) {
    const std::vector<float> block = {1, 2, 3, 4, 5, 6};
    for (auto &[object, amount] : std::vector<std::pair<std::string, float>>{
             {"rotate~ -1e+20", -1e20f}, {"rotate~ 3.40282e+38", 3.40282e38f}, {"rotate~ 7.9", 7.9f}}) {
        Case c;
        c.object = object;
        c.block = 6;
        c.signals[0] = repeat(block, 11);
        c.ticks = 2;
        auto r = run(c);
        ASSERT_EQ(r.status, 0) << object;
        ASSERT_GE(r.signals[0].size(), 60u) << object;
        r.signals[0].resize(60);
        EXPECT_TRUE(same_bits(r.signals[0], repeat(rotated(block, expected_rotation(amount, 6)), 10))) << object;
    }
}

// ---------------------------------------------------------------------------------------------
// monitor~

namespace {

// Reports of a ramp whose sample k holds k + 1: every `interval`-th sample processed, with the
// tick of the block after the one holding it (reports leave before the next block).
std::vector<std::pair<double, float>> ramp_reports(int interval, int samples, int block_of = 64) {
    std::vector<std::pair<double, float>> reports;
    for (int p = interval - 1; p < samples; p += interval)
        reports.push_back({static_cast<double>(p / block_of + 1), static_cast<float>(p + 1)});
    return reports;
}

std::vector<std::pair<double, float>> float_events(const vlt::Result &r) {
    std::vector<std::pair<double, float>> events;
    for (auto &e : r.at(0)) {
        EXPECT_EQ(e.selector, "float");
        if (!e.atoms.empty()) events.push_back({e.tick, e.atoms[0].f});
    }
    return events;
}

// [monitor~] over `ticks` ticks, fed a ramp of `samples` samples (sample k holds k + 1).
Case monitor_case(int ticks, int samples) {
    Case c;
    c.object = "monitor~";
    c.outlets = "c";
    c.ticks = ticks;
    c.signals[0] = ramp(samples);
    return c;
}

}  // namespace

TEST(Monitor, ReportsEvery882ndSampleAcrossBlocksAndLastValueOnBang) {
    auto c = monitor_case(60, 60 * 64);
    c.messages = {{0, "0", "bang"}, {20, "0", "bang"}};
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    const int interval = static_cast<int>(static_cast<float>(44100.0 * 0.02));  // 882
    auto expected = ramp_reports(interval, 60 * 64);
    ASSERT_EQ(expected.size(), 4u);
    expected.insert(expected.begin() + 1, {20.0, expected[0].second});  // the last report, on bang
    expected.insert(expected.begin(), {0.0, 0.0f});                     // nothing reported yet
    EXPECT_EQ(float_events(r), expected);
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
}

TEST(Monitor, CountCarriesAcrossDspRebuilds) {
    auto c = monitor_case(32, 32 * 64);
    c.messages = {{5, "pd", "dsp 0"}, {6, "pd", "dsp 1"}};  // block 5 does not run
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    // Processed blocks from the sixth on run one tick late.
    std::vector<std::pair<double, float>> expected;
    for (auto [tick, value] : ramp_reports(882, 31 * 64)) expected.push_back({tick >= 6 ? tick + 1 : tick, value});
    EXPECT_EQ(float_events(r), expected);
}

// A block's reports leave together after the tick that ran it: one block in 16 ticks with two
// reports in it (1024-sample blocks at 22050 Hz: 441 samples between reports), or 64 blocks a
// tick with 32 reports among them (blocks of 8 with overlap 8 at 100 Hz: 16 samples between
// reports). Where in its 16 ticks the large block runs is the host's choice.
TEST(Monitor, BlocksHoldingSeveralReportsDeliverThemAllInOrder) {
    struct Layout {
        int block, overlap;
        double sample_rate;
        int ticks;
    };
    for (const Layout &l : std::vector<Layout>{{1024, 1, 22050, 48}, {8, 8, 100, 3}}) {
        const int per_tick = 64 * l.overlap;  // samples the context processes in a tick
        const int per_delivery = std::max(l.block, per_tick);
        const int ticks_per_delivery = per_delivery / per_tick;
        const int samples = l.ticks * per_tick;
        auto c = monitor_case(l.ticks, samples);
        c.block = l.block;
        c.overlap = l.overlap;
        c.sample_rate = l.sample_rate;
        auto r = run(c);
        ASSERT_EQ(r.status, 0) << l.block;
        const auto events = float_events(r);
        ASSERT_FALSE(events.empty()) << l.block;
        const double first = events[0].first;
        EXPECT_TRUE(first >= 1 && first <= ticks_per_delivery) << l.block << ": first delivery at " << first;
        const int interval = static_cast<int>(static_cast<float>(l.sample_rate * l.overlap * 0.02));
        std::vector<std::pair<double, float>> expected;
        for (auto [tick, value] : ramp_reports(interval, samples, per_delivery)) {
            const double delivery = first + (tick - 1) * ticks_per_delivery;
            if (delivery <= l.ticks) expected.push_back({delivery, value});
        }
        ASSERT_GE(expected.size(), 6u) << l.block << ": several deliveries of several reports";
        EXPECT_EQ(events, expected) << l.block;
    }
}

// A bang arriving at the very time a block's reports are waiting to go out answers after them,
// with the latest of them.
TEST(Monitor, BangDoesNotOvertakePendingReports) {
    auto c = monitor_case(24, 2048);
    c.block = 1024;
    c.sample_rate = 22050;
    const auto first = float_events(run(c));
    ASSERT_GE(first.size(), 2u);
    const double arrival = first[0].first;
    c.messages = {{static_cast<int>(arrival), "0", "bang"}};
    const auto reports = ramp_reports(441, 2048);
    const std::vector<std::pair<double, float>> expected = {
        {arrival, reports[0].second}, {arrival, reports[1].second}, {arrival, reports[1].second}};
    auto events = float_events(run(c));
    events.resize(std::min<size_t>(events.size(), 3));
    EXPECT_EQ(events, expected);
}

TEST(Monitor, ReportsAwkwardSamplesAsTheyAre) {
    Case c;
    c.object = "monitor~";
    c.outlets = "c";
    c.ticks = static_cast<int>(specials.size()) * 14 + 1;
    std::vector<float> input(specials.size() * 882, 0.5f);
    for (size_t k = 0; k < specials.size(); ++k) input[882 * k + 881] = specials[k];
    c.signals[0] = input;
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    const auto values = r.floats(0);
    ASSERT_EQ(values.size(), specials.size());
    for (size_t k = 0; k < specials.size(); ++k) {
        if (std::isnan(specials[k])) EXPECT_TRUE(std::isnan(values[k])) << k;
        else if (std::fpclassify(specials[k]) == FP_SUBNORMAL)  // the capture widens it under DAZ
            EXPECT_TRUE(vlt::bits(values[k]) == vlt::bits(specials[k]) || values[k] == 0) << k;
        else EXPECT_EQ(vlt::bits(values[k]), vlt::bits(specials[k])) << k;
    }
}

// Stopping DSP from a report: sent from inside the tick, the host would go on running the chain
// it has just freed.
TEST(Monitor, AReportMayStopDsp) {
    Case c;
    c.object = "monitor~";
    c.outlets = "c";
    c.ticks = 40;
    c.extra = {"#X obj 10 150 t b;", "#X msg 10 180 \\; pd dsp 0;", "#X connect 1 0 2 0;", "#X connect 2 0 3 0;"};
    c.messages = {{0, "0", "0.5"}};
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(float_events(r), (std::vector<std::pair<double, float>>{{14.0, 0.5f}}));
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
}

// ---------------------------------------------------------------------------------------------
// dspbang~

TEST(DspBang, BangsOncePerChainBuildBeforeItsFirstBlock) {
    Case c;
    c.object = "dspbang~";
    c.outlets = "c";
    c.ticks = 12;
    // [r rebuild] into the context's [block~]: "set" rebuilds the chain.
    c.extra = {"#X obj 200 10 r rebuild;", "#X connect 2 0 0 0;"};
    c.messages = {{3, "pd", "dsp 0"}, {4, "pd", "dsp 1"}, {6, "rebuild", "set 64 1"},
                  {9, "pd", "dsp 0"}, {9, "pd", "dsp 1"}, {9, "pd", "dsp 0"}, {9, "pd", "dsp 1"}};
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    std::vector<double> ticks;
    for (auto &e : r.at(0)) {
        EXPECT_EQ(e.selector, "bang");
        ticks.push_back(e.tick);
    }
    EXPECT_EQ(ticks, (std::vector<double>{0, 4, 6, 9, 9}));
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);

    c.dsp = false;
    c.messages.clear();
    EXPECT_TRUE(run(c).events.empty()) << "no chain, no bang";
}

// Resizing an array read by [tabreceive~] from the bang: sent from inside the build, the host
// would rebuild in the middle of building.
TEST(DspBang, TheBangMayResizeAnArrayInUse) {
    Case c;
    c.object = "dspbang~";
    c.outlets = "c";
    c.ticks = 3;
    c.arrays = {{"A", 100, {}}};
    c.extra = {"#X obj 10 150 tabreceive~ A;", "#X msg 10 180 \\; A resize 101;", "#X connect 1 0 3 0;"};
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    // The resize rebuilds the chain as often as the host rebuilds for any resize, each rebuild
    // bangs at once; resizing to the same size then changes nothing.
    std::vector<double> ticks;
    for (auto &e : r.at(0)) ticks.push_back(e.tick);
    EXPECT_EQ(ticks, std::vector<double>(1 + vlt::rebuilds_on_array_resize(), 0));
    EXPECT_EQ(r.arrays["A"].size(), 101u);
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
}

// ---------------------------------------------------------------------------------------------
// tabindex~

namespace {

// The element an index writes, as documented: 0 below 0, the last element beyond it, else the
// index truncated; a NaN index writes nothing (-1 here).
int documented_target(float index, int length) {
    if (std::isnan(index)) return -1;
    const float last = static_cast<float>(length - 1);
    if (index < 0) return 0;
    if (index > last) return length - 1;
    return static_cast<int>(index);
}

}  // namespace

TEST(Tabindex, WritesEachValueAtItsClampedElement) {
    const std::vector<float> indices = {2.9f,  -3,            100,               quiet_nan, inf,      -inf, 1e30f,
                                        -0.0f, tiny_denormal, negative_denormal, FLT_MAX,   -FLT_MAX, 7,
                                        7.9999995f, 6.5f, 0.99999994f, -0.5f, 0x1p31f, -0x1p63f,
                                        // past the last index but below the length
                                        8.0f, 8.5f, 8.999999f};
    for (float index : indices) {
        // Sample 0 goes to the element under test, the rest of the block to element 3.
        Case c;
        c.object = "tabindex~ A";
        c.outlets = "";
        c.arrays = {{"A", 8, std::vector<float>(8, -1.0f)}};
        std::vector<float> index_signal(64, 3.0f), values(64, 1.0f);
        index_signal[0] = index;
        values[0] = 100;
        c.signals[0] = values;
        c.signals[1] = index_signal;
        auto r = run(c);
        ASSERT_EQ(r.status, 0) << index;
        std::vector<float> expected(8, -1.0f);
        expected[3] = 1;
        const int target = documented_target(index, 8);
        if (target >= 0 && target != 3) expected[target] = 100;
        EXPECT_TRUE(same_bits(r.arrays["A"], expected)) << "index " << index;
        EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    }
    // The documented points.
    EXPECT_EQ(documented_target(2.9f, 8), 2);
    EXPECT_EQ(documented_target(-3, 8), 0);
    EXPECT_EQ(documented_target(100, 8), 7);
}

// Beyond 2^24 elements the last index need not be a float: 16777219 is not, and the float
// 16777220 (the length itself) must still write element 16777219, not the one past the end.
TEST(Tabindex, ArraysLongerThanFloatsCountExactly) {
    const int length = 16777220;
    Case c;
    c.object = "tabindex~ A";
    c.outlets = "";
    c.arrays = {{"A", length, {}}};
    std::vector<float> values(64, 7.0f), index(64, 16777220.0f);
    values[1] = 9, index[1] = 16777216.0f;  // a float index inside: written as it is
    c.signals[0] = values;
    c.signals[1] = index;
    c.timeout_seconds = 60;
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    const std::vector<float> &a = r.arrays["A"];
    ASSERT_EQ(a.size(), static_cast<size_t>(length));
    std::vector<float> expected_end = {0, 9, 0, 0, 7};  // elements 16777215 ... 16777219
    EXPECT_TRUE(same_bits(std::vector<float>(a.end() - 5, a.end()), expected_end));
}

// Indices in [length, length + 1) truncate to the length itself: clamped to the last element,
// they must never reach the word past the end, which no read-back shows.
TEST(Tabindex, IndicesJustPastTheEndStayInsideUnderValgrind) {
    if (auto why = vlt::memcheck_unavailable(); !why.empty()) GTEST_SKIP() << why;
    std::string patch =
        "#N canvas 0 0 800 600 12;\n"
        "#X obj 10 10 loadbang;\n"             // 0
        "#X msg 10 40 \\; pd dsp 1;\n"         // 1
        "#X obj 10 70 delay 20;\n"             // 2
        "#X msg 10 100 \\; pd quit;\n"         // 3
        "#X obj 200 10 table A 8;\n"           // 4
        "#X obj 10 130 sig~ 1;\n"              // 5
        "#X obj 10 220 print done;\n"          // 6
        "#X obj 10 250 t b b;\n"               // 7
        "#X connect 0 0 1 0;\n#X connect 0 0 2 0;\n#X connect 2 0 7 0;\n#X connect 7 0 3 0;\n"
        "#X connect 7 1 6 0;\n";
    int next = 8;
    for (const char *index : {"8", "8.5", "8.999999"}) {
        patch += std::string("#X obj 100 160 sig~ ") + index + ";\n#X obj 100 190 tabindex~ A;\n";
        patch += "#X connect 5 0 " + std::to_string(next + 1) + " 0;\n#X connect " + std::to_string(next) +
                 " 0 " + std::to_string(next + 1) + " 1;\n";
        next += 2;
    }
    auto checked = run_under_valgrind(patch);
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_EQ(checked.output.find("Invalid "), std::string::npos) << checked.output;
    EXPECT_NE(checked.output.find("done: bang"), std::string::npos) << checked.output;
}

TEST(Tabindex, StoresValuesBitExactlyAndLaterSamplesWin) {
    Case c;
    c.object = "tabindex~ A";
    c.outlets = "";
    c.arrays = {{"A", 32, {}}};
    std::vector<float> values(64), index(64);
    for (int i = 0; i < 64; ++i) {
        index[i] = static_cast<float>(i % 32);
        values[i] = i < 32 ? -5.0f : specials[i % specials.size()];
    }
    c.signals[0] = values;
    c.signals[1] = index;
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(same_bits(r.arrays["A"], std::vector<float>(values.begin() + 32, values.end())));
}

// Blocks of every length the host runs, with NaN indices among writes to element 0 (where a
// clamped index lands too), against one careful pass in sample order. The last samples are NaN
// indices between writes elsewhere, so that nothing valid writes element 0 after them; indices
// that are all NaN must leave the array as it was.
TEST(Tabindex, EveryBlockSizeWritesAsOneCarefulPassInOrder) {
    const std::vector<float> pattern = {0,  quiet_nan, -2,   4.5f,  1e9f,      -inf, 2, quiet_nan, 0.99999994f, 3,
                                        -0.0f, inf,    7,    -0.5f, quiet_nan, 1,    4, -1e30f,    0};
    const std::vector<float> ending = {quiet_nan, 3, quiet_nan, quiet_nan, 1, quiet_nan, 2, quiet_nan};
    const int length = 5;
    const size_t samples = 512;
    std::vector<float> mixed(samples), values(samples);
    for (size_t i = 0; i < samples; ++i) {
        const size_t from_end = samples - 1 - i;
        mixed[i] = from_end < 24 ? ending[from_end % ending.size()] : pattern[i % pattern.size()];
        values[i] = static_cast<float>(i + 1) * (i % 2 ? -0.25f : 1.0f);
    }
    const std::vector<float> all_nan(samples, quiet_nan);
    for (const auto &[what, indices] : {std::pair{"mixed", mixed}, std::pair{"all NaN", all_nan}}) {
        std::vector<float> expected(length, -7.0f);
        for (size_t i = 0; i < samples; ++i)
            if (const int target = documented_target(indices[i], length); target >= 0) expected[target] = values[i];
        for (int block : {1, 2, 4, 8, 16, 64, 256, 512}) {
            Case c;
            c.object = "tabindex~ A";
            c.outlets = "";
            c.block = block;
            c.ticks = static_cast<int>(samples / 64);
            c.arrays = {{"A", length, std::vector<float>(length, -7.0f)}};
            c.signals[0] = values;
            c.signals[1] = indices;
            auto r = run(c);
            ASSERT_EQ(r.status, 0) << what << ", block " << block;
            EXPECT_TRUE(same_bits(r.arrays["A"], expected)) << what << ", block " << block;
            EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
        }
    }
}

TEST(Tabindex, ClearZeroesTheArrayEveryBlock) {
    struct Mode {
        std::string object, clear;  // creation text, "clear" message or none
        bool cleared;
    };
    for (const Mode &m : std::vector<Mode>{{"tabindex~ A clear", "", true},
                                           {"tabindex~ A", "clear 0.5", false},
                                           {"tabindex~ A", "clear 1", true},
                                           {"tabindex~ A", "clear 7", true},
                                           {"tabindex~ A", "clear -2", false},
                                           {"tabindex~ A clear", "clear 0", false}}) {
        Case c;
        c.object = m.object;
        c.outlets = "";
        c.ticks = 2;
        c.arrays = {{"A", 8, std::vector<float>(8, 9.0f)}};
        c.signals[0] = ramp(128);
        c.messages = {{0, "1", "5"}};  // a float into the index inlet: every sample to element 5
        if (!m.clear.empty()) c.messages.push_back({0, "0", m.clear});
        auto r = run(c);
        ASSERT_EQ(r.status, 0) << m.object << " " << m.clear;
        std::vector<float> expected(8, m.cleared ? 0.0f : 9.0f);
        expected[5] = 128;  // the last sample of the last block
        EXPECT_TRUE(same_bits(r.arrays["A"], expected)) << m.object << " " << m.clear;
        EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    }
}

TEST(Tabindex, ArgumentAndBindingMessages) {
    struct Creation {
        std::string object;
        std::vector<std::string> errors;
        bool clears;
    };
    for (const Creation &k : std::vector<Creation>{
             {"tabindex~ A", {}, false},
             {"tabindex~ 5", {"error: tabindex~: argument 1: invalid type", "error: tabindex~: no array name set"}, false},
             {"tabindex~ A foo", {"error: tabindex~: argument 2: unknown argument"}, false},
             {"tabindex~ A 3", {"error: tabindex~: argument 2: invalid type"}, false},
             {"tabindex~ A clear x", {"error: tabindex~: extra arguments ignored"}, true},
             {"tabindex~", {"error: tabindex~: no array name set"}, false},
             {"tabindex~ B", {"error: tabindex~: B: no such array", "error: tabindex~: B: no such array"}, false}}) {
        Case c;
        c.object = k.object;
        c.outlets = "";
        c.arrays = {{"A", 4, std::vector<float>(4, 9.0f)}};
        c.messages = {{0, "1", "2"}, {0, "0", "6"}};
        auto r = run(c);
        ASSERT_EQ(r.status, 0) << k.object;
        EXPECT_EQ(r.errors, k.errors) << k.object;
        const bool bound = k.object.rfind("tabindex~ A", 0) == 0;
        std::vector<float> expected(4, k.clears ? 0.0f : 9.0f);
        if (bound) expected[2] = 6;
        EXPECT_TRUE(same_bits(r.arrays["A"], expected)) << k.object;
    }
}

TEST(Tabindex, SetRebindsAndReportsAMissingArray) {
    Case c;
    c.object = "tabindex~";
    c.outlets = "";
    c.ticks = 4;
    c.arrays = {{"A", 4, {}}};
    c.signals[0] = ramp(256);
    c.messages = {{0, "1", "1"}, {1, "0", "set A"}, {3, "0", "set B"}};
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    // Blocks 1 and 2 write A; from block 3 there is no array.
    EXPECT_TRUE(same_bits(r.arrays["A"], {0, 192, 0, 0}));
    EXPECT_EQ(r.errors, (std::vector<std::string>{"error: tabindex~: no array name set",
                                                  "error: tabindex~: B: no such array"}));
}

// The array goes by another name between blocks, without a DSP rebuild: the object names B,
// which exists from tick 1 to tick 3 only.
TEST(Tabindex, FindsItsArrayAgainEveryBlock) {
    Case c;
    c.object = "tabindex~ B";
    c.outlets = "";
    c.ticks = 5;
    c.arrays = {{"A", 8, std::vector<float>(8, -1.0f)}};
    std::vector<float> index;
    for (int b = 0; b < 5; ++b) index.insert(index.end(), 64, static_cast<float>(b));
    c.signals[0] = ramp(5 * 64);
    c.signals[1] = index;
    c.messages = {{1, "A", "rename B"}, {3, "B", "rename A"}};
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(same_bits(r.arrays["A"], {-1, 128, 192, -1, -1, -1, -1, -1}));
    // At creation and at the DSP build; never from the blocks.
    EXPECT_EQ(r.errors, std::vector<std::string>(2, "error: tabindex~: B: no such array"));
}

// Several arrays under one name: each block writes the one a lookup would find (the one bound
// first), and the host's warning that the name is defined twice comes once for each change of
// what it finds, not from every block. Block b writes 64 (b + 1) into element b. D is a graph's
// array, deleted without a DSP rebuild while two others share its name; A's deletion rebuilds.
// No message goes to a name while arrays share it: a rename there makes the host read the list
// of receivers it has just freed.
TEST(Tabindex, WritesTheArrayALookupFindsWhenNamesAreShared) {
    struct Scenario {
        const char *what;
        std::vector<vlt::Message> messages;
        std::vector<float> a, c;  // at the end
        int warnings;             // "warning: B: multiply defined"
    };
    const std::vector<Scenario> scenarios = {
        {"a second array joins the name and is deleted again",
         {{1, "C", "rename B"}, {2, "D", "rename B"}, {4, "pd-gD", "clear"}, {5, "B", "rename C"}, {6, "A", "rename B"},
          {7, "B", "rename A"}},
         {0, 0, 0, 0, 0, 0, 448, 0}, {0, 128, 192, 256, 320, 0, 0, 0}, 0},
        {"the array found is deleted while two others share its name, then one of them",
         {{1, "D", "rename B"}, {2, "C", "rename B"}, {3, "A", "rename B"}, {4, "pd-gD", "clear"},
          {6, "pd-arr-A", "clear"}, {7, "B", "rename C"}},
         {}, {0, 0, 0, 0, 320, 384, 448, 0}, 1},
    };
    for (const Scenario &sc : scenarios) {
        Case c;
        c.object = "tabindex~ B";
        c.outlets = "";
        c.ticks = 8;
        c.arrays = {{"A", 8, {}}, {"C", 8, {}}};
        c.extra = {"#N canvas 0 0 450 300 gD 0;", "#X array D 8 float 0;", "#X coords 0 1 8 -1 200 140 1 0 0;",
                   "#X restore 300 10 graph;"};
        std::vector<float> index;
        for (int b = 0; b < 8; ++b) index.insert(index.end(), 64, static_cast<float>(b));
        c.signals[0] = ramp(8 * 64);
        c.signals[1] = index;
        c.messages = sc.messages;
        auto r = run(c);
        ASSERT_EQ(r.status, 0) << sc.what;
        EXPECT_TRUE(same_bits(r.arrays["A"], sc.a)) << sc.what;
        EXPECT_TRUE(same_bits(r.arrays["C"], sc.c)) << sc.what;
        EXPECT_EQ(vlt::count_containing(r.notices, "warning: B: multiply defined"), sc.warnings)
            << sc.what << vlt::listed(r.notices);
        EXPECT_EQ(r.errors, std::vector<std::string>(2, "error: tabindex~: B: no such array")) << sc.what;
    }
}

// A graph's array, deleted while DSP runs: the host neither rebuilds nor tells anyone.
static const std::vector<std::string> graph_array_b = {
    "#N canvas 0 0 450 300 graphB 0;", "#X array B 8 float 0;", "#X coords 0 1 8 -1 200 140 1 0 0;",
    "#X restore 300 10 graph;"};

TEST(Tabindex, AnArrayDeletedUnderItIsLeftAlone) {
    Case c;
    c.object = "tabindex~ B";
    c.outlets = "";
    c.ticks = 5;
    c.extra = graph_array_b;
    c.signals[0] = ramp(5 * 64);
    c.messages = {{1, "0", "bang"}, {2, "pd-graphB", "clear"}, {2, "0", "bang"}, {4, "0", "bang"}};
    auto r = run(c);
    EXPECT_EQ(r.status, 0);
    // Only at creation, before the graph exists; the deletion rebuilt nothing.
    EXPECT_EQ(r.errors, std::vector<std::string>{"error: tabindex~: B: no such array"});
}

// ---------------------------------------------------------------------------------------------
// All seven

// Every awkward value in every signal inlet, at block sizes down to 1.
TEST(Blocks, AwkwardInputsNeitherCrashNorHang) {
    const std::vector<std::pair<std::string, int>> objects = {
        {"rotate~", 2},    {"rotate~ 1", 1}, {"blocksmooth~", 1}, {"ctltosig~", 1},
        {"sigtoctl~", 1},  {"monitor~", 1},  {"tabindex~ A", 2},  {"tabindex~ A clear", 2}};
    for (auto &[object, inlets] : objects)
        for (int block : {1, 3, 64}) {
            Case c;
            c.object = object;
            c.outlets = object.rfind("tabindex~", 0) == 0 ? "" : object == "monitor~" ? "c" : "s";
            c.block = block;
            c.ticks = 4;
            c.arrays = {{"A", 5, {}}};
            std::vector<float> input;
            for (float v : specials) input.insert(input.end(), block, v);  // each fills a block
            for (int i = 0; i < inlets; ++i) c.signals[i] = repeat(input, 4);
            auto r = run(c);
            EXPECT_EQ(r.status, 0) << object << " block " << block;
            EXPECT_TRUE(r.errors.empty()) << object << vlt::listed(r.errors);
            if (c.outlets == "s") {
                EXPECT_EQ(r.signals[0].size() % static_cast<size_t>(block), 0u) << object << " block " << block;
                EXPECT_GE(r.signals[0].size(), 3u * 64u) << object << " block " << block;
            }
        }
}

// The hazards above under memcheck, in one patch: a [dspbang~] that resizes an array in use, a
// [tabindex~] banged after its graph array was deleted, and a [monitor~] that stops DSP.
TEST(Blocks, HazardsAreCleanUnderValgrind) {
    if (auto why = vlt::memcheck_unavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::string patch =
        "#N canvas 0 0 800 600 12;\n"
        "#X obj 10 10 loadbang;\n"                // 0
        "#X msg 10 40 \\; pd dsp 1;\n"            // 1
        "#X obj 10 70 dspbang~;\n"                // 2
        "#X obj 10 100 t b b;\n"                  // 3
        "#X msg 10 130 \\; A resize 101;\n"       // 4
        "#X obj 10 160 print dspbang;\n"          // 5
        "#X obj 200 10 table A 100;\n"            // 6
        "#X obj 200 40 tabreceive~ A;\n"          // 7
        "#X obj 10 200 sig~ 0.5;\n"               // 8
        "#X obj 10 230 monitor~;\n"               // 9
        "#X obj 10 260 t b f;\n"                  // 10
        "#X msg 10 290 \\; pd dsp 0;\n"           // 11
        "#X obj 10 320 print monitor;\n"          // 12
        "#X obj 300 200 sig~ 1;\n"                // 13
        "#X obj 300 230 tabindex~ B;\n"           // 14
        "#N canvas 0 0 450 300 graphB 0;\n#X array B 8 float 0;\n#X coords 0 1 8 -1 200 140 1 0 0;\n"
        "#X restore 300 10 graph;\n"              // 15
        "#X obj 300 100 delay 5;\n"               // 16
        "#X obj 300 130 t b b;\n"                 // 17
        "#X msg 300 160 \\; pd-graphB clear;\n"   // 18
        "#X obj 10 400 delay 40;\n"               // 19
        "#X msg 10 430 \\; pd quit;\n"            // 20
        "#X obj 300 300 print deleted;\n"         // 21
        "#X connect 0 0 1 0;\n#X connect 0 0 16 0;\n#X connect 0 0 19 0;\n"
        "#X connect 2 0 3 0;\n#X connect 3 0 4 0;\n#X connect 3 1 5 0;\n"
        "#X connect 8 0 9 0;\n#X connect 9 0 10 0;\n#X connect 10 0 11 0;\n#X connect 10 1 12 0;\n"
        "#X connect 13 0 14 0;\n#X connect 13 0 14 1;\n"
        "#X connect 16 0 17 0;\n#X connect 17 0 14 0;\n#X connect 17 0 21 0;\n#X connect 17 1 18 0;\n"
        "#X connect 19 0 20 0;\n";
    auto checked = run_under_valgrind(patch);
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_EQ(checked.output.find("Invalid "), std::string::npos) << checked.output;
    // Each hazard was reached.
    std::vector<std::string> lines;
    std::istringstream text(checked.output);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    EXPECT_EQ(vlt::count_containing(lines, "dspbang: bang"), 1 + static_cast<int>(vlt::rebuilds_on_array_resize()))
        << checked.output;
    EXPECT_EQ(vlt::count_containing(lines, "monitor: 0.5"), 1) << checked.output;
    EXPECT_EQ(vlt::count_containing(lines, "deleted: bang"), 1) << checked.output;
}
