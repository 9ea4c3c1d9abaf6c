// Bin extrema, index and monitor, peak and valley picking, bin sorting and mixing in the host:
// binmax~, binmin~, binindex~, binmonitor~, peaks~, valleys~, binsort~, binmix~. Expected blocks
// come from the documented steps written out here, with the index quicksort in its recursive
// form, evaluated in the host's float mode.
#include <pthread.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "../unit/index_quicksort_reference.h"
#include "harness.h"

using vlt::Case;
using vlt::HostFloatMode;
using vlt::run;
using vlt::same_bits;
using namespace vlt::awkward;

namespace {

using Block = std::vector<float>;
using Outputs = std::vector<Block>;  // one block per signal outlet
using Model = std::function<Outputs(const Block &in, const Block &companion)>;

// ---- the documented steps, one block at a time

Outputs extreme(const Block &in, const Block &companion, bool largest) {
    float best = largest ? -FLT_MAX : FLT_MAX, with = companion[0];
    size_t index = 0;
    for (size_t k = 0; k < in.size(); ++k)
        if (largest ? in[k] > best : in[k] < best) best = in[k], index = k, with = companion[k];
    const size_t n = in.size();
    return {Block(n, best), Block(n, with), Block(n, static_cast<float>(index))};
}

Outputs picked(const Block &in, const Block &companion, float limit, bool peaks) {
    const size_t n = in.size();
    Block values(n, 0), companions(n, 0);
    for (size_t k = 1; k + 1 < n; ++k) {
        const bool found = peaks ? in[k] > in[k - 1] && in[k] > in[k + 1] : in[k - 1] > in[k] && in[k + 1] > in[k];
        if (found) values[k] = in[k], companions[k] = companion[k];
    }
    if (!(limit > 0 && limit <= static_cast<float>(n))) return {values, companions};
    const auto order = reference::sorted_bins(values);
    const float m = static_cast<float>(n) - limit;
    Block kept_values(n), kept_companions(n);
    std::vector<size_t> kept;
    for (long k = static_cast<long>(n) - 1; k >= 0 && static_cast<float>(k) >= m; --k) kept.push_back(k);
    for (size_t k : kept) kept_values[k] = values[order[k]], kept_companions[k] = companions[order[k]];
    std::fill(values.begin(), values.end(), 0.0f);
    std::fill(companions.begin(), companions.end(), 0.0f);
    for (size_t k : kept) values[order[k]] = kept_values[k], companions[order[k]] = kept_companions[k];
    return {values, companions};
}

Outputs sorted(const Block &in, const Block &companion, bool descending) {
    const size_t n = in.size();
    auto order = reference::sorted_bins(in);
    Block values(n), companions(n), bins(n);
    for (size_t k = 0; k < n; ++k) values[k] = in[order[k]], companions[k] = companion[order[k]];
    if (descending) {
        std::reverse(values.begin(), values.end());
        std::reverse(companions.begin(), companions.end());
        std::reverse(order.begin(), order.end());
    }
    for (size_t k = 0; k < n; ++k) bins[k] = static_cast<float>(order[k]);
    return {values, companions, bins};
}

// The merge as documented, with the run ended at the last entry by the count. The bin that keeps
// a group keeps its own sample (equal groups may mix 0 and -0).
Outputs mixed(const Block &in, const Block &companion) {
    const size_t n = in.size();
    const auto order = reference::sorted_bins(in);
    Block values(n), companions(n), merged_values(n, 0), merged_companions(n, 0);
    for (size_t k = 0; k < n; ++k) values[k] = in[order[k]], companions[k] = companion[order[k]];
    size_t i = 0;
    while (i < n - 1) {
        if (values[i] != values[i + 1]) {
            merged_values[i] = values[i], merged_companions[i] = companions[i];
            ++i;
            continue;
        }
        size_t r = i + 1;
        while (r + 1 <= n - 1 && values[r] == values[r + 1]) ++r;
        float sum = companions[i];
        size_t largest = i;
        for (size_t t = i + 1; t <= r; ++t) {
            sum += companions[t];
            if (companions[t] > companions[largest]) largest = t;
        }
        merged_values[largest] = values[largest], merged_companions[largest] = sum;
        i = r + 1;
    }
    if (i == n - 1) merged_values[i] = values[i], merged_companions[i] = companions[i];
    Block out_values(n), out_companions(n);
    for (size_t k = 0; k < n; ++k) out_values[order[k]] = merged_values[k], out_companions[order[k]] = merged_companions[k];
    return {out_values, out_companions};
}

// ---- running blocks through an object

Block concat(const std::vector<Block> &blocks) {
    Block all;
    for (auto &b : blocks) all.insert(all.end(), b.begin(), b.end());
    return all;
}

// The recursive sort nests once per equal key: a block of 65536 zeros needs megabytes of stack.
void on_large_stack(const std::function<void()> &work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t(1) << 29);
    pthread_t thread;
    auto *job = new std::function<void()>(work);
    pthread_create(&thread, &attr, [](void *p) -> void * {
        auto *f = static_cast<std::function<void()> *>(p);
        (*f)();
        delete f;
        return nullptr;
    }, job);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// What the model gives for every block the object ran: the inputs' blocks, then silence.
std::vector<Block> modelled(const Model &model, const Block &in, const Block &companion, size_t n, size_t blocks,
                            size_t outlet) {
    HostFloatMode mode;
    std::vector<Block> out;
    for (size_t b = 0; b < blocks; ++b) {
        Block x(n, 0), y(n, 0);
        for (size_t k = 0; k < n; ++k) {
            if (b * n + k < in.size()) x[k] = in[b * n + k];
            if (b * n + k < companion.size()) y[k] = companion[b * n + k];
        }
        out.push_back(model(x, y)[outlet]);
    }
    return out;
}

// Runs `c` alone (the host may give an output an input's memory) and with its inputs tapped
// (it may not); both must end well, silently, with every signal outlet as the model says for
// every block it ran, at least `min_blocks` of them.
::testing::AssertionResult matches_model(Case c, const Model &model, size_t min_blocks) {
    const size_t n = static_cast<size_t>(c.block);
    const Block in = c.signals.count(0) ? c.signals[0] : Block{};
    const Block companion = c.signals.count(1) ? c.signals[1] : Block{};
    for (bool tapped : {false, true}) {
        c.tap_inputs = tapped;
        const char *layout = tapped ? "tapped: " : "alone: ";
        auto r = run(c);
        if (r.status != 0) return ::testing::AssertionFailure() << layout << "pd exited with " << r.status;
        if (!r.errors.empty() || !r.notices.empty())
            return ::testing::AssertionFailure() << layout << "console:" << vlt::listed(r.errors) << vlt::listed(r.notices);
        for (size_t o = 0; o < c.outlets.size(); ++o) {
            if (c.outlets[o] != 's') continue;
            const auto &got = r.signals[static_cast<int>(o)];
            if (got.size() % n || got.size() / n < min_blocks)
                return ::testing::AssertionFailure() << layout << "outlet " << o << " ran " << got.size() << " samples";
            Block expected;
            on_large_stack([&] { expected = concat(modelled(model, in, companion, n, got.size() / n, o)); });
            auto ok = same_bits(got, expected);
            if (!ok) return ::testing::AssertionFailure() << layout << "outlet " << o << ": " << ok.message();
        }
        // With the inputs tapped, every source played exactly what it was given.
        for (auto &[inlet, samples] : tapped ? c.signals : std::map<int, Block>{}) {
            Block played = samples;
            played.resize(r.inputs[inlet].size(), 0.0f);
            if (auto intact = same_bits(r.inputs[inlet], played); !intact)
                return ::testing::AssertionFailure() << layout << "the source of inlet " << inlet << " was written to: " << intact.message();
        }
    }
    return ::testing::AssertionSuccess();
}

// Blocks of keys with many equal values, where another sort would order the ties otherwise:
// a few levels, NaN and infinities among them, zeros with a few values as a detection array.
Block tied_keys(std::mt19937 &rng, size_t count, int shape) {
    Block keys(count);
    for (auto &k : keys) {
        const unsigned r = rng();
        switch (shape) {
        case 0: k = static_cast<float>(r % 4); break;
        case 1: k = r % 8 == 0 ? quiet_nan : r % 8 == 1 ? inf : r % 8 == 2 ? -inf : static_cast<float>(r % 3); break;
        case 2: k = r % 6 == 0 ? static_cast<float>(r % 5) : r % 6 == 1 ? -0.0f : 0.0f; break;
        default: k = static_cast<float>(r % 3) - 1.0f; break;
        }
    }
    return keys;
}

Block counting(size_t count, float start) {
    Block b(count);
    for (size_t k = 0; k < count; ++k) b[k] = start + static_cast<float>(k);
    return b;
}

struct Layout {
    int block, overlap, ticks;
};

// Block sizes 1, 2, 8 and 64, and 1024 overlapped 4 times.
const std::vector<Layout> layouts = {{1, 1, 1}, {2, 1, 1}, {8, 1, 2}, {64, 1, 4}, {1024, 4, 16}};

size_t blocks_of(const Layout &l) { return static_cast<size_t>(l.ticks) * 64 * l.overlap / l.block; }

// `object` in a context of layout `l`, its left inlet fed `keys(count)` and the companion inlet
// 1, 2, 3, ... for every block its ticks run.
Case at_layout(const std::string &object, const std::string &outlets, const Layout &l,
               const std::function<Block(size_t)> &keys) {
    Case c;
    c.object = object;
    c.outlets = outlets;
    c.block = l.block;
    c.overlap = l.overlap;
    c.ticks = l.ticks;
    c.signals[0] = keys(blocks_of(l) * l.block);
    c.signals[1] = counting(blocks_of(l) * l.block, 1);
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// binmax~, binmin~

TEST(BinExtreme, FindsTheFirstExtremeWithItsCompanionAndBin) {
    const float nan = quiet_nan;
    // Maxima at bins 3 and 7, a NaN at bin 0, all equal, all NaN, infinities, nothing past the
    // start value for one class or the other (no bin passes: the start value, the companion at
    // bin 0 and bin 0), equal zeros of both signs, and denormals, which the host's mode compares
    // as zeros.
    const std::vector<Block> blocks = {{1, 2, 0, 9, 4, 5, -1, 9},      {nan, -5, -7, -6, -9, -5, -8, -7},
                                       {3, 3, 3, 3, 3, 3, 3, 3},       {nan, nan, nan, nan, nan, nan, nan, nan},
                                       {-inf, -inf, -FLT_MAX, -inf, inf, inf, FLT_MAX, inf},
                                       {0, -0.0f, 1e-30f, -1e30f, 5, 4, 2, 12},
                                       {-inf, -FLT_MAX, -inf, -inf, -FLT_MAX, nan, -inf, -inf},
                                       {inf, FLT_MAX, inf, nan, FLT_MAX, inf, inf, inf},
                                       {-0.0f, 0, -1, -2, 0, -3, 0, -4},
                                       {-1, tiny_denormal, 0, -0.0f, 2, tiny_denormal, -3, 1}};
    const Block companion = counting(8 * blocks.size(), 100);
    for (bool largest : {true, false}) {
        Case c;
        c.object = largest ? "binmax~" : "binmin~";
        c.outlets = "sss";
        c.block = 8;
        c.ticks = 2;
        c.signals[0] = concat(blocks);
        c.signals[1] = companion;
        EXPECT_TRUE(matches_model(c, [&](const Block &in, const Block &with) { return extreme(in, with, largest); }, 16))
            << c.object;
    }
    // The documented cases, by hand: maximum 9 at bin 3; all NaN gives -FLT_MAX, 124, 0.
    Case c;
    c.object = "binmax~";
    c.outlets = "sss";
    c.block = 8;
    c.ticks = 2;
    c.signals[0] = concat(blocks);
    c.signals[1] = companion;
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    ASSERT_GE(r.signals[0].size(), 8 * blocks.size());
    EXPECT_EQ(r.signals[0][0], 9.0f);
    EXPECT_EQ(r.signals[1][0], 103.0f);
    EXPECT_EQ(r.signals[2][7], 3.0f);
    EXPECT_EQ(r.signals[0][24], -FLT_MAX);
    EXPECT_EQ(r.signals[1][24], 124.0f);
    EXPECT_EQ(r.signals[2][24], 0.0f);
    // Nothing above -FLT_MAX: the same choice; among equal zeros the first, -0, wins.
    EXPECT_EQ(r.signals[0][48], -FLT_MAX);
    EXPECT_EQ(r.signals[1][48], 148.0f);
    EXPECT_EQ(r.signals[2][48], 0.0f);
    EXPECT_EQ(vlt::bits(r.signals[0][64]), vlt::bits(-0.0f));
    EXPECT_EQ(r.signals[2][64], 0.0f);
}

// A float into the companion inlet is a constant companion; the index scan covers the whole
// block, up to N-1, at every block size.
TEST(BinExtreme, FloatCompanionAndEveryBlockSize) {
    for (const Layout &l : layouts) {
        for (bool largest : {true, false}) {
            std::mt19937 rng(l.block);
            Case c = at_layout(largest ? "binmax~" : "binmin~", "sss", l, [&](size_t count) { return tied_keys(rng, count, 1); });
            c.signals.erase(1);
            c.signals[0].back() = largest ? 1e30f : -1e30f;  // the last bin of the last block wins
            c.messages = {{0, "1", "2.5"}};
            const size_t blocks = blocks_of(l);
            EXPECT_TRUE(matches_model(c, [&](const Block &in, const Block &) { return extreme(in, Block(in.size(), 2.5f), largest); },
                                      blocks))
                << c.object << " block " << l.block;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// binindex~

TEST(BinIndex, CountsTheBinsOfEveryBlock) {
    for (Layout l : {Layout{1, 1, 2}, Layout{2, 1, 1}, Layout{1024, 4, 8}, Layout{65536, 1, 1024}}) {
        Case c;
        c.object = "binindex~";
        c.block = l.block;
        c.overlap = l.overlap;
        c.ticks = l.ticks;
        c.signals[0] = Block(64, quiet_nan);  // never read
        EXPECT_TRUE(matches_model(c, [](const Block &in, const Block &) { return Outputs{counting(in.size(), 0)}; }, 1))
            << l.block;
    }
}

// ---------------------------------------------------------------------------------------------
// binmonitor~

namespace {

std::vector<std::pair<double, float>> reports(const vlt::Result &r) {
    std::vector<std::pair<double, float>> events;
    for (auto &e : r.at(0)) {
        EXPECT_EQ(e.selector, "float");
        if (!e.atoms.empty()) events.push_back({e.tick, e.atoms[0].f});
    }
    return events;
}

// Bins 0 ... N-1 hold 10, 11, ...: a report tells the bin read.
Case monitor_case(const std::string &object, int block, int ticks) {
    Case c;
    c.object = object;
    c.outlets = "c";
    c.block = block;
    c.ticks = ticks;
    Block in;
    for (int t = 0; t < ticks * 64 / block + 1; ++t) {
        const Block b = counting(block, 10);
        in.insert(in.end(), b.begin(), b.end());
    }
    c.signals[0] = in;
    return c;
}

}  // namespace

// Truncation toward zero, clipped into the block; NaN reads bin 0. One report a block, stamped
// with the tick after the block that read it, as sent from inside that block.
TEST(BinMonitor, ReadsTheClippedBinOncePerBlock) {
    const int n = 16;
    const std::vector<std::pair<float, int>> indices = {
        {0, 0},  {-0.5f, 0},  {-1, 0},           {2.9f, 2},       {5, 5},           {15, 15},   {15.99f, 15},
        {n + 5, 15}, {quiet_nan, 0}, {negative_nan, 0}, {inf, 15}, {-inf, 0}, {1e30f, 15}, {-FLT_MAX, 0},
        {FLT_MAX, 15}, {0x1p31f, 15}, {-0x1p63f, 0}, {0.999f, 0}, {1, 1}};
    // Signal form: the first sample of each block of the right inlet; the others would say 3.
    Case c = monitor_case("binmonitor~", n, static_cast<int>(indices.size()) * n / 64 + 1);
    Block index;
    for (auto &[value, bin] : indices) {
        Block b(n, 3);
        b[0] = value;
        index.insert(index.end(), b.begin(), b.end());
    }
    c.signals[1] = index;
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    auto got = reports(r);
    ASSERT_GE(got.size(), indices.size());
    for (size_t b = 0; b < indices.size(); ++b) {
        EXPECT_EQ(got[b].second, 10.0f + indices[b].second) << "index " << indices[b].first;
        EXPECT_EQ(got[b].first, static_cast<double>(b * n / 64 + 1)) << "block " << b;
    }
    EXPECT_EQ(got.size(), static_cast<size_t>(c.ticks * 64 / n));
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    // Argument form: the float inlet, from the tick it arrives on.
    for (auto &[value, bin] : indices) {
        if (!std::isfinite(value)) continue;  // a message box cannot type them
        Case a = monitor_case("binmonitor~ 7", n, 2);
        char text[64];
        std::snprintf(text, sizeof text, "%.9g", value);
        a.messages = {{1, "1", text}};
        auto ra = run(a);
        ASSERT_EQ(ra.status, 0);
        auto values = ra.floats(0);
        ASSERT_EQ(values.size(), 8u) << value;
        EXPECT_EQ(values[0], 17.0f);
        EXPECT_EQ(values[7], 10.0f + bin) << "index " << value;
    }
}

// Creation: the argument form from the first argument (a symbol gives 0), the surplus notice;
// bang answers with the last report in both forms, 0 before any.
TEST(BinMonitor, FormsNoticesAndBang) {
    struct Form {
        std::string object;
        float first_report;
        std::vector<std::string> notices;
    };
    for (const Form &f : std::vector<Form>{{"binmonitor~ 5 6", 15, {"binmonitor~: extra arguments ignored"}},
                                           {"binmonitor~ 5", 15, {}},
                                           {"binmonitor~ foo", 10, {}},
                                           {"binmonitor~", 12, {}}}) {
        Case c = monitor_case(f.object, 8, 4);
        c.messages = {{0, "0", "bang"}, {2, "0", "bang"}};
        // A float into the signal form's right inlet is the index for every block.
        if (f.object == "binmonitor~") c.messages.insert(c.messages.begin(), {0, "1", "2"});
        auto r = run(c);
        ASSERT_EQ(r.status, 0) << f.object;
        EXPECT_EQ(r.notices, f.notices) << f.object;
        EXPECT_TRUE(r.errors.empty()) << f.object << vlt::listed(r.errors);
        auto got = reports(r);
        // A bang before DSP, the 16 reports of the 2 ticks before the second bang, the bang, and
        // 8 reports a tick after it.
        ASSERT_GE(got.size(), 1u + 16u + 1u + 8u) << f.object;
        EXPECT_EQ(got[0], (std::pair<double, float>{0.0, 0.0f})) << f.object;
        for (int k = 1; k <= 16; ++k) EXPECT_EQ(got[k], (std::pair<double, float>{(k - 1) / 8 + 1, f.first_report})) << f.object;
        EXPECT_EQ(got[17], (std::pair<double, float>{2.0, f.first_report})) << f.object;
        for (size_t k = 18; k < got.size(); ++k) EXPECT_EQ(got[k].second, f.first_report) << f.object;
    }
}

// The smallest blocks and the largest: every index lands in the block.
TEST(BinMonitor, BlockSizesOneTwoAndTheLargest) {
    for (int n : {1, 2, 65536})
        for (float index : {1.0f, 1e9f, -1e9f}) {
            char text[32];
            std::snprintf(text, sizeof text, "binmonitor~ %g", index);
            Case c = monitor_case(text, n, n == 65536 ? 2048 : 1);
            auto r = run(c);
            ASSERT_EQ(r.status, 0) << text;
            const auto values = r.floats(0);
            ASSERT_GE(values.size(), n == 65536 ? 1u : 64u / n) << text;
            const int bin = index < 0 ? 0 : index == 1 ? std::min(1, n - 1) : n - 1;
            for (float v : values) EXPECT_EQ(v, 10.0f + bin) << text << " block " << n;
        }
}

// A report that stops DSP: from inside the tick, the host would go on running the chain it has
// just freed. Several blocks a tick: all of them still report, in order.
TEST(BinMonitor, AReportMayStopDsp) {
    Case c = monitor_case("binmonitor~ 3", 16, 4);
    c.extra = {"#X msg 10 180 \\; pd dsp 0;", "#X connect 1 0 2 0;"};
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    // The first tick ran 4 blocks; their reports all go out, then DSP stops.
    EXPECT_EQ(reports(r), (std::vector<std::pair<double, float>>(4, {1.0, 13.0f})));
}

// ---------------------------------------------------------------------------------------------
// peaks~, valleys~

TEST(PeaksValleys, DocumentedBlocks) {
    struct Documented {
        std::string object;
        Block in;
        float limit;
        Block expected;
    };
    for (const Documented &d : std::vector<Documented>{
             {"peaks~", {0, 1, 0, 2, 2, 0, 3, 1}, 0, {0, 1, 0, 0, 0, 0, 3, 0}},
             {"peaks~", {0, 1, 0, 2, 2, 0, 3, 1}, 1, {0, 0, 0, 0, 0, 0, 3, 0}},
             {"valleys~", {5, 2, 3, 1, 4, 4, 2, 6}, 0, {0, 2, 0, 1, 0, 0, 2, 0}},
             {"valleys~", {5, 2, 3, 1, 4, 4, 2, 6}, 1, {0, 0, 0, 0, 0, 0, 2, 0}},
             {"valleys~", {5, 2, 3, 1, 4, 4, 2, 6}, 2, {0, 2, 0, 0, 0, 0, 2, 0}},
             {"peaks~", {0, 2, 0, 2, 0, 2, 0, 2}, 1, {0, 0, 0, 0, 0, 2, 0, 0}},
             {"peaks~", {0, 2, 0, 2, 0, 2, 0, 2}, 2, {0, 2, 0, 0, 0, 2, 0, 0}},
             {"peaks~", {0, 2, 0, 2, 0, 2, 0, 2}, 2.9f, {0, 2, 0, 0, 0, 2, 0, 0}},
             {"peaks~", {0, 2, 0, 2, 0, 2, 0, 2}, 0.5f, {0, 0, 0, 0, 0, 0, 0, 0}},
             {"peaks~", {0, 2, 0, 2, 0, 2, 0, 2}, 8, {0, 2, 0, 2, 0, 2, 0, 0}},
             {"peaks~", {0, 2, 0, 2, 0, 2, 0, 2}, 9, {0, 2, 0, 2, 0, 2, 0, 0}},
             {"peaks~", {0, 2, 0, 2, 0, 2, 0, 2}, -1, {0, 2, 0, 2, 0, 2, 0, 0}},
             {"peaks~", {9, 2, 1, 0, 1, 2, 3, 9}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
             {"peaks~", {-9, -2, -7, -3, -8, -1, -9, -9}, 3, {0, 0, 0, 0, 0, 0, 0, 0}},
         }) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", d.limit);
        Case c;
        c.object = d.object + " " + limit;
        c.outlets = "ss";
        c.block = 8;
        c.signals[0] = d.in;
        c.signals[1] = counting(8, 100);
        auto r = run(c);
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(r.errors.empty() && r.notices.empty()) << c.object;
        Block values(r.signals[0].begin(), r.signals[0].begin() + 8), companions(r.signals[1].begin(), r.signals[1].begin() + 8);
        EXPECT_EQ(values, d.expected) << c.object;
        for (size_t k = 0; k < 8; ++k) EXPECT_EQ(companions[k], d.expected[k] != 0 ? 100.0f + k : 0.0f) << c.object << " bin " << k;
    }
}

// Many equal values, where the sort's order decides which survive, at every block size and with
// the limit set by float; the companion inlet's float is a constant companion.
TEST(PeaksValleys, TiesFollowTheIndexQuicksortAtEveryBlockSize) {
    for (bool peaks : {true, false})
        for (const Layout &l : layouts)
            for (float limit : {3.0f, 0.5f * l.block, 1.0f * l.block, 0.0f}) {
                std::mt19937 rng(l.block * 7 + static_cast<int>(limit));
                const int shape = (l.block + static_cast<int>(limit)) % 4;
                Case c = at_layout(peaks ? "peaks~" : "valleys~", "ss", l, [&](size_t count) { return tied_keys(rng, count, shape); });
                const size_t blocks = blocks_of(l);
                char text[32];
                std::snprintf(text, sizeof text, "%g", limit);
                c.messages = {{0, "2", text}};
                EXPECT_TRUE(matches_model(c, [&](const Block &in, const Block &with) { return picked(in, with, limit, peaks); },
                                          blocks))
                    << c.object << " block " << l.block << " limit " << limit;
            }
    // A float into the companion inlet.
    std::mt19937 rng(3);
    Case c;
    c.object = "valleys~ 5";
    c.outlets = "ss";
    c.block = 64;
    c.signals[0] = tied_keys(rng, 64, 0);
    c.messages = {{0, "1", "-4"}};
    EXPECT_TRUE(matches_model(c, [&](const Block &in, const Block &) { return picked(in, Block(in.size(), -4), 5, false); }, 1));
}

TEST(PeaksValleys, CreationMessages) {
    struct Form {
        std::string object;
        std::vector<std::string> errors, notices;
        Block expected;  // of the block 0 3 0 2 0 1 0 0
    };
    const Block all = {0, 3, 0, 2, 0, 1, 0, 0};
    for (const char *name : {"peaks~", "valleys~"}) {
        const std::string n = name;
        const Block in = n == "peaks~" ? all : Block{5, 2, 5, 3, 5, 4, 5, 5};
        const Block every = n == "peaks~" ? all : Block{0, 2, 0, 3, 0, 4, 0, 0};
        const Block two = n == "peaks~" ? Block{0, 3, 0, 2, 0, 0, 0, 0} : Block{0, 0, 0, 3, 0, 4, 0, 0};
        for (const Form &f : std::vector<Form>{
                 {n + " foo", {"error: " + n + ": invalid argument 1 type"}, {}, every},
                 {n + " foo 2", {"error: " + n + ": invalid argument 1 type"}, {n + ": extra arguments ignored"}, every},
                 {n + " 2 foo", {}, {n + ": extra arguments ignored"}, two},
                 {n, {}, {}, every}}) {
            Case c;
            c.object = f.object;
            c.outlets = "ss";
            c.block = 8;
            c.signals[0] = in;
            auto r = run(c);
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(r.errors, f.errors) << f.object;
            EXPECT_EQ(r.notices, f.notices) << f.object;
            EXPECT_EQ(Block(r.signals[0].begin(), r.signals[0].begin() + 8), f.expected) << f.object;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// binsort~, binmix~

TEST(BinSort, DocumentedBlockBothWays) {
    const Block keys = {3, 1, 2, 1, 5, 0, 2, 4};
    for (bool descending : {false, true}) {
        Case c;
        c.object = descending ? "binsort~ descending" : "binsort~";
        c.outlets = "sss";
        c.block = 8;
        c.signals[0] = keys;
        c.signals[1] = counting(8, 10);
        auto r = run(c);
        ASSERT_EQ(r.status, 0);
        Block values(r.signals[0].begin(), r.signals[0].begin() + 8), companions(r.signals[1].begin(), r.signals[1].begin() + 8),
            bins(r.signals[2].begin(), r.signals[2].begin() + 8);
        Block v = {0, 1, 1, 2, 2, 3, 4, 5}, b = {5, 3, 1, 6, 2, 0, 7, 4}, w = {15, 13, 11, 16, 12, 10, 17, 14};
        if (descending) {
            std::reverse(v.begin(), v.end());
            std::reverse(b.begin(), b.end());
            std::reverse(w.begin(), w.end());
        }
        EXPECT_EQ(values, v) << c.object;
        EXPECT_EQ(bins, b) << c.object;
        EXPECT_EQ(companions, w) << c.object;
    }
}

TEST(BinSort, TiesFollowTheIndexQuicksortAtEveryBlockSize) {
    for (bool descending : {false, true})
        for (const Layout &l : layouts)
            for (int shape : {0, 1, 2}) {
                std::mt19937 rng(l.block * 3 + shape);
                Case c = at_layout(descending ? "binsort~ descending" : "binsort~ ascending", "sss", l,
                                   [&](size_t count) { return tied_keys(rng, count, shape); });
                const size_t blocks = blocks_of(l);
                EXPECT_TRUE(matches_model(
                    c, [&](const Block &in, const Block &with) { return sorted(in, with, descending); }, blocks))
                    << c.object << " block " << l.block << " shape " << shape;
            }
}

// "ascending" and "descending" apply from the next block; a float into the companion inlet.
TEST(BinSort, MessagesAndCreationArguments) {
    const Block keys = {2, 0, 3, 1};
    Case c;
    c.object = "binsort~";
    c.outlets = "sss";
    c.block = 4;
    c.ticks = 3;
    Block in;
    for (int b = 0; b < 48; ++b) in.insert(in.end(), keys.begin(), keys.end());
    c.signals[0] = in;
    c.messages = {{0, "1", "7"}, {1, "0", "descending"}, {2, "0", "ascending"}};
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.errors.empty() && r.notices.empty());
    ASSERT_EQ(r.signals[0].size(), 3u * 64u);
    for (int b = 0; b < 48; ++b) {
        const bool down = b >= 16 && b < 32;
        const Block values(r.signals[0].begin() + 4 * b, r.signals[0].begin() + 4 * b + 4);
        const Block bins(r.signals[2].begin() + 4 * b, r.signals[2].begin() + 4 * b + 4);
        EXPECT_EQ(values, down ? Block({3, 2, 1, 0}) : Block({0, 1, 2, 3})) << b;
        EXPECT_EQ(bins, down ? Block({2, 0, 3, 1}) : Block({1, 3, 0, 2})) << b;
        EXPECT_EQ(Block(r.signals[1].begin() + 4 * b, r.signals[1].begin() + 4 * b + 4), Block(4, 7.0f)) << b;
    }
    struct Form {
        std::string object;
        std::vector<std::string> errors;
        bool descending;
    };
    for (const Form &f : std::vector<Form>{
             {"binsort~ descending", {}, true},
             {"binsort~ ascending", {}, false},
             {"binsort~ Descending", {"error: binsort~: unknown argument"}, false},
             {"binsort~ 1", {"error: binsort~: invalid argument type"}, false},
             {"binsort~ descending up", {"error: binsort~: extra arguments ignored"}, true},
             {"binsort~ up 3", {"error: binsort~: unknown argument", "error: binsort~: extra arguments ignored"}, false},
             {"binsort~ 1 descending", {"error: binsort~: invalid argument type", "error: binsort~: extra arguments ignored"}, false}}) {
        Case k;
        k.object = f.object;
        k.outlets = "s";
        k.block = 4;
        k.signals[0] = keys;
        auto rk = run(k);
        ASSERT_EQ(rk.status, 0);
        EXPECT_EQ(rk.errors, f.errors) << f.object;
        EXPECT_TRUE(rk.notices.empty()) << f.object;
        EXPECT_EQ(Block(rk.signals[0].begin(), rk.signals[0].begin() + 4), f.descending ? Block({3, 2, 1, 0}) : Block({0, 1, 2, 3}))
            << f.object;
    }
}

TEST(BinMix, DocumentedBlocks) {
    struct Documented {
        Block values, companions, out_values, out_companions;
    };
    for (const Documented &d : std::vector<Documented>{
             {{5, 7, 5, 7, 9, 5, 1, 2}, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 7, 9, 5, 1, 2}, {0, 0, 0, 6, 5, 10, 7, 8}},
             {{5, 5, 5, 5, 1, 2, 3, 4}, {2, 2, 1, 2, 1, 1, 1, 1}, {0, 5, 0, 0, 1, 2, 3, 4}, {0, 7, 0, 0, 1, 1, 1, 1}},
             {{1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
         }) {
        Case c;
        c.object = "binmix~ any thing 3";
        c.outlets = "ss";
        c.block = 8;
        c.signals[0] = d.values;
        c.signals[1] = d.companions;
        auto r = run(c);
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(r.errors.empty() && r.notices.empty());
        EXPECT_EQ(Block(r.signals[0].begin(), r.signals[0].begin() + 8), d.out_values);
        EXPECT_EQ(Block(r.signals[1].begin(), r.signals[1].begin() + 8), d.out_companions);
    }
}

// Runs end at the last bin by the count: a block whose largest samples equal the smallest normal
// float, the value a sentinel after the last bin would hold, merges them like any other run
// (and reads nothing past the block).
TEST(BinMix, TiesAtEveryBlockSizeAndRunsEndingAtTheLastBin) {
    for (const Layout &l : layouts)
        for (int shape : {0, 1, 2, 4}) {
            std::mt19937 rng(l.block * 5 + shape);
            Case c = at_layout("binmix~", "ss", l, [&](size_t count) {
                if (shape != 4) return tied_keys(rng, count, shape);
                Block keys(count, FLT_MIN);
                for (size_t k = 0; k < count; k += 3) keys[k] = -1;
                return keys;
            });
            const size_t blocks = blocks_of(l);
            EXPECT_TRUE(matches_model(c, mixed, blocks)) << "block " << l.block << " shape " << shape;
        }
    // Every value equal: one bin keeps the whole sum; a float into the companion inlet.
    Case c;
    c.object = "binmix~";
    c.outlets = "ss";
    c.block = 8;
    c.signals[0] = Block(8, FLT_MIN);
    c.messages = {{0, "1", "0.25"}};
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Block(r.signals[0].begin(), r.signals[0].begin() + 8), Block({0, FLT_MIN, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Block(r.signals[1].begin(), r.signals[1].begin() + 8), Block({0, 2, 0, 0, 0, 0, 0, 0}));
}

// 65536-point blocks of heavily tied keys through the sorting classes and the extremes.
TEST(BinSortMixPeaks, LargestBlocks) {
    std::mt19937 rng(65536);
    const size_t n = 65536;
    Block keys(n), zeros(n, 0.0f);
    for (auto &k : keys) k = static_cast<float>(rng() % 256);
    for (size_t k = 0; k < n; k += 17) zeros[k] = static_cast<float>(rng() % 1000);
    const Block companion = counting(n, 0);
    struct Object {
        std::string box, outlets;
        Model model;
        const Block &keys;
    };
    for (const Object &o : std::vector<Object>{
             {"binmax~", "sss", [](const Block &in, const Block &w) { return extreme(in, w, true); }, keys},
             {"binmin~", "sss", [](const Block &in, const Block &w) { return extreme(in, w, false); }, zeros},
             {"binsort~ descending", "sss", [](const Block &in, const Block &w) { return sorted(in, w, true); }, keys},
             {"binmix~", "ss", mixed, keys},
             {"peaks~ 100", "ss", [](const Block &in, const Block &w) { return picked(in, w, 100, true); }, zeros},
             {"valleys~ 30000", "ss", [](const Block &in, const Block &w) { return picked(in, w, 30000, false); }, keys}}) {
        Case c;
        c.object = o.box;
        c.outlets = o.outlets;
        c.block = static_cast<int>(n);
        c.ticks = 1024;
        c.signals[0] = o.keys;
        c.signals[1] = companion;
        c.timeout_seconds = 60;
        EXPECT_TRUE(matches_model(c, o.model, 1)) << o.box;
    }
}

// The report that stops DSP, under memcheck: both forms, four blocks a tick, so reports are still
// pending when the chain goes away.
TEST(BinMonitor, StoppingDspFromAReportIsCleanUnderValgrind) {
    if (auto why = vlt::memcheck_unavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::string patch =
        "#N canvas 0 0 800 600 12;\n"
        "#X obj 10 10 loadbang;\n"                // 0
        "#X msg 10 40 \\; pd dsp 1;\n"            // 1
        "#X obj 10 70 delay 40;\n"                // 2
        "#X msg 10 100 \\; pd quit;\n"            // 3
        "#N canvas 0 0 450 300 sub 0;\n"
        "#X obj 10 10 block~ 16;\n"               // sub 0
        "#X obj 10 40 sig~ 0.5;\n"                // sub 1
        "#X obj 10 70 binmonitor~ 3;\n"           // sub 2
        "#X obj 10 100 t b f;\n"                  // sub 3
        "#X msg 10 130 \\; pd dsp 0;\n"           // sub 4
        "#X obj 10 160 print argform;\n"          // sub 5
        "#X obj 200 40 sig~ 2;\n"                 // sub 6
        "#X obj 200 70 binmonitor~;\n"            // sub 7
        "#X obj 200 100 print signalform;\n"      // sub 8
        "#X connect 1 0 2 0;\n#X connect 2 0 3 0;\n#X connect 3 0 4 0;\n#X connect 3 1 5 0;\n"
        "#X connect 1 0 7 0;\n#X connect 6 0 7 1;\n#X connect 7 0 8 0;\n"
        "#X restore 10 130 pd sub;\n"             // 4
        "#X connect 0 0 1 0;\n#X connect 0 0 2 0;\n#X connect 2 0 3 0;\n";
    auto checked = vlt::run_under_valgrind(patch);
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_EQ(checked.output.find("Invalid "), std::string::npos) << checked.output;
    std::vector<std::string> lines;
    std::istringstream text(checked.output);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // The four blocks of the first tick each reported; nothing ran after DSP stopped.
    EXPECT_EQ(vlt::count_containing(lines, "argform: 0.5"), 4) << checked.output;
    EXPECT_EQ(vlt::count_containing(lines, "signalform: 0.5"), 4) << checked.output;
}

// A user's patch: the strongest partials of a block kept by [peaks~] between the transforms,
// pafft~ -> cartopolar~ -> peaks~ (phase as companion) -> polartocar~ -> paifft~. Two cosines at
// bins 3 and 7, amplitudes 1 and 0.5: one peak kept is the first cosine alone, two (or all) the
// whole signal, to the transforms' rounding.
TEST(UserPatches, StrongestPartialsBetweenTheTransforms) {
    for (const char *unit : {"framing/pafft", "framing/paifft", "conversions/cartopolar", "conversions/polartocar"})
        if (!std::ifstream(VLT_SOURCE_DIR "/src/" + std::string(unit) + ".cpp"))
            GTEST_SKIP() << unit << " is not built yet";
    const int n = 64;
    const double pi = 3.141592653589793;
    Block signal(n), strongest(n);
    for (int k = 0; k < n; ++k) {
        strongest[k] = static_cast<float>(std::cos(2 * pi * 3 * k / n));
        signal[k] = static_cast<float>(std::cos(2 * pi * 3 * k / n) + 0.5 * std::cos(2 * pi * 7 * k / n));
    }
    for (const std::pair<int, Block> &kept : std::vector<std::pair<int, Block>>{{1, strongest}, {2, signal}, {0, signal}}) {
        Case c;
        c.object = "paifft~ ones";  // the patch's last box, captured
        c.ticks = 4;
        c.arrays = {{"x", n, signal}, {"ones", n, Block(n, 1.0f)}};
        c.extra = {"#X obj 10 10 tabreceive~ x;",           // 2
                   "#X obj 10 40 pafft~ ones;",             // 3
                   "#X obj 10 70 cartopolar~;",             // 4
                   "#X obj 10 100 peaks~ " + std::to_string(kept.first) + ";",  // 5
                   "#X obj 10 130 polartocar~;",            // 6
                   "#X connect 2 0 3 0;", "#X connect 3 0 4 0;", "#X connect 3 1 4 1;", "#X connect 4 0 5 0;",
                   "#X connect 4 1 5 1;", "#X connect 5 0 6 0;", "#X connect 5 1 6 1;", "#X connect 6 0 1 0;",
                   "#X connect 6 1 1 1;"};
        auto r = run(c);
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
        ASSERT_EQ(r.signals[0].size(), 4u * n);
        for (size_t k = 0; k < r.signals[0].size(); ++k)
            ASSERT_NEAR(r.signals[0][k], kept.second[k % n], 1e-5) << "peaks~ " << kept.first << ", sample " << k;
    }
}
