// partconv~ in the host: the partitioned product with its history, the scale, the triggers of
// the analysis, pass-through, deleted arrays, refused block sizes and a failing allocation.
#include <sys/wait.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "harness.h"

using vlt::Case;
using vlt::HostFloatMode;
using vlt::run;
using vlt::same_bits;
using namespace vlt::awkward;

namespace {

const std::string analyzed_a = "partconv~: analyzed A array";

std::vector<float> noise(size_t n, uint32_t seed, float scale = 1) {
    std::vector<float> v(n);
    for (auto &x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = scale * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// The documented computation, step by step: a history of P blocks newest first moved back by
// one block each time, the products summed for k = 0 ... P-1 from +0, then the factor 1/P.
struct Model {
    size_t n = 0, partitions = 0;
    std::vector<float> history_re, history_im;  // P * n, newest first
    std::vector<float> spectra_re, spectra_im;  // partition k at k * n

    // A new analysis: the history keeps its samples up to the new length, zeros after.
    void analyse(size_t block, const std::vector<float> &re, const std::vector<float> &im) {
        n = block;
        partitions = re.size() / block;
        spectra_re = re;
        spectra_im = im;
        history_re.resize(partitions * n, 0.0f);
        history_im.resize(partitions * n, 0.0f);
    }
    void step(const std::vector<float> &in_re, const std::vector<float> &in_im, std::vector<float> &out_re,
              std::vector<float> &out_im) {
        HostFloatMode mode;
        if (!partitions) {
            out_re.insert(out_re.end(), in_re.begin(), in_re.end());
            out_im.insert(out_im.end(), in_im.begin(), in_im.end());
            return;
        }
        for (size_t i = partitions * n; i-- > n;) {
            history_re[i] = history_re[i - n];
            history_im[i] = history_im[i - n];
        }
        for (size_t j = 0; j < n; ++j) history_re[j] = in_re[j], history_im[j] = in_im[j];
        const float scale = static_cast<float>(1.0 / static_cast<double>(partitions));
        for (size_t j = 0; j < n; ++j) {
            float re = 0, im = 0;
            for (size_t k = 0; k < partitions; ++k) {
                const float hr = history_re[k * n + j], hi = history_im[k * n + j];
                const float cr = spectra_re[k * n + j], ci = spectra_im[k * n + j];
                re = (hr * cr - hi * ci) + re;
                im = (cr * hi + hr * ci) + im;
            }
            out_re.push_back(re * scale);
            out_im.push_back(im * scale);
        }
    }
};

// Partition spectra of an impulse response whose every partition is one impulse at its start:
// flat, value v in real bins 0 ... N/2, zero elsewhere, as the transform of an impulse gives.
void flat_spectra(const std::vector<float> &values, size_t n, std::vector<float> &re, std::vector<float> &im) {
    re.assign(values.size() * n, 0.0f);
    im.assign(values.size() * n, 0.0f);
    for (size_t k = 0; k < values.size(); ++k)
        for (size_t b = 0; b <= n / 2; ++b) re[k * n + b] = values[k];
}

// The model run over whole signals, analysing before the blocks listed in `analyses`.
struct Analysis {
    size_t before_block, n;
    std::vector<float> re, im;
};
void predict(const std::vector<float> &in_re, const std::vector<float> &in_im, const std::vector<Analysis> &analyses,
             size_t blocks, std::vector<float> &out_re, std::vector<float> &out_im, size_t first_n = 64) {
    Model m;
    m.n = first_n;
    size_t at = 0;
    for (size_t b = 0; b < blocks; ++b) {
        for (auto &a : analyses)
            if (a.before_block == b) m.analyse(a.n, a.re, a.im);
        const size_t n = m.n;
        std::vector<float> re(in_re.begin() + at, in_re.begin() + at + n), im(in_im.begin() + at, in_im.begin() + at + n);
        m.step(re, im, out_re, out_im);
        at += n;
    }
}

::testing::AssertionResult both_outlets(const vlt::Result &r, const std::vector<float> &re, const std::vector<float> &im) {
    if (r.status != 0) return ::testing::AssertionFailure() << "pd exited with " << r.status;
    auto a = same_bits(r.signals.at(0), re);
    if (!a) return ::testing::AssertionFailure() << "real outlet: " << a.message();
    auto b = same_bits(r.signals.at(1), im);
    if (!b) return ::testing::AssertionFailure() << "imaginary outlet: " << b.message();
    return ::testing::AssertionSuccess();
}

// Awkward but finite inputs, and infinities: everything a bit-exact comparison can hold (two NaN
// payloads meeting in one operation give either, by operand order).
std::vector<float> awkward_input(size_t n, uint32_t seed) {
    auto v = noise(n, seed, 4);
    const float specials[] = {0.0f, -0.0f, tiny_denormal, denormal_1e40, FLT_MAX, -FLT_MAX, inf, -inf, 1e30f, -3e-30f};
    for (size_t i = 0; i < n; i += 7) v[i] = specials[(i / 7) % 10];
    return v;
}

Case convolver(const std::string &object, int ticks) {
    Case c;
    c.object = object;
    c.outlets = "ss";
    c.ticks = ticks;
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

// With nothing analysed the input comes out as it went in, bit for bit, NaN payloads and all,
// also when the host gives the outputs the inputs' memory (crossed, in the run without taps).
TEST(Partconv, PassesItsInputThroughUntilAnAnalysis) {
    struct Form {
        std::string object;
        std::vector<std::string> errors;
    };
    std::vector<float> re = noise(256, 1), im = noise(256, 2);
    const float specials[] = {quiet_nan, nan_with_payload, negative_nan, inf, -inf, -0.0f, tiny_denormal, FLT_MAX};
    for (size_t i = 0; i < 8; ++i) re[3 * i] = specials[i], im[5 * i + 1] = specials[7 - i];
    for (const Form &f : std::vector<Form>{{"partconv~", {}},
                                           {"partconv~ B", {"error: partconv~: B: no such array"}},
                                           {"partconv~ 3", {"error: partconv~: invalid argument type"}}})
        for (bool tapped : {false, true}) {
            Case c = convolver(f.object, 4);
            c.arrays = {{"A", 10, {1}}};
            c.signals = {{0, re}, {1, im}};
            c.tap_inputs = tapped;
            auto r = run(c);
            EXPECT_TRUE(both_outlets(r, re, im)) << f.object;
            EXPECT_EQ(r.errors, f.errors) << f.object;
            EXPECT_TRUE(r.notices.empty()) << vlt::listed(r.notices);
        }
}

// An array that appears later under the name given at creation is not bound by itself, nor by
// switching DSP off and on; "set" binds it and the next block analyses.
TEST(Partconv, BindsOnlyAtCreationAndBySet) {
    Case c = convolver("partconv~ B", 8);
    c.arrays = {{"A", 1, {2}}};
    const auto re = noise(8 * 64, 3), im = noise(8 * 64, 4);
    c.signals = {{0, re}, {1, im}};
    c.messages = {{1, "A", "rename B"}, {2, "pd", "dsp 0"}, {3, "pd", "dsp 1"}, {5, "0", "set B"}};
    auto r = run(c);
    // DSP was off for block 2: the sources and sinks skipped it too.
    std::vector<float> sr, si, er, ei;
    flat_spectra({2}, 64, sr, si);
    predict(re, im, {{4, 64, sr, si}}, 7, er, ei);
    EXPECT_TRUE(both_outlets(r, er, ei));
    EXPECT_EQ(r.errors, std::vector<std::string>{"error: partconv~: B: no such array"});
    EXPECT_EQ(r.notices, std::vector<std::string>{"partconv~: analyzed B array"});
}

// A one-sample response of 1.0: P = 1, the spectrum is 1 in bins 0 ... N/2, so those samples
// of both blocks pass unchanged and the rest is 0.
TEST(Partconv, AOneSampleResponseOfOnePassesTheLowerHalf) {
    for (int n : {4, 64, 1024}) {
        const int ticks = n < 64 ? 1 : 3 * n / 64, samples = ticks * 64;
        Case c = convolver("partconv~ A", ticks);
        c.block = n;
        c.arrays = {{"A", 1, {1}}};
        const auto re = noise(static_cast<size_t>(samples), 5), im = noise(static_cast<size_t>(samples), 6);
        c.signals = {{0, re}, {1, im}};
        auto r = run(c);
        std::vector<float> er, ei;
        for (size_t i = 0; i < re.size(); ++i) {
            const bool lower = static_cast<int>(i % n) <= n / 2;
            er.push_back(lower ? re[i] : 0.0f);
            ei.push_back(lower ? im[i] : 0.0f);
        }
        EXPECT_TRUE(both_outlets(r, er, ei)) << "N = " << n;
        EXPECT_EQ(r.notices, std::vector<std::string>{analyzed_a}) << "N = " << n;
        EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    }
}

// Responses whose partitions are impulses at their starts have exact flat spectra, so the whole
// output is known to the bit: the history order, the sum order and the factor 1/P (P = 3 and 5
// are not powers of two).
TEST(Partconv, ScalesTheSumOfThePartitionsByOneOverP) {
    struct Response {
        int length;
        std::vector<float> impulses;  // at 0, 64, 128, ...
    };
    for (const Response &k : std::vector<Response>{{100, {1, 1}}, {130, {0.5f, -0.25f, 2}}, {257, {1, 3, -1, 0.5f, 7}}}) {
        Case c = convolver("partconv~ A", 10);
        std::vector<float> values(static_cast<size_t>(k.length), 0.0f);
        for (size_t p = 0; p < k.impulses.size(); ++p) values[64 * p] = k.impulses[p];
        c.arrays = {{"A", k.length, values}};
        const auto re = awkward_input(640, 7), im = awkward_input(640, 8);
        c.signals = {{0, re}, {1, im}};
        auto r = run(c);
        std::vector<float> sr, si, er, ei;
        flat_spectra(k.impulses, 64, sr, si);
        predict(re, im, {{0, 64, sr, si}}, 10, er, ei);
        EXPECT_TRUE(both_outlets(r, er, ei)) << "length " << k.length;
        EXPECT_EQ(r.notices, std::vector<std::string>{analyzed_a});
    }
}

// Any response: the partition spectra, read out by an input of 1 in block 0 (P = 4, so the
// factor 1/4 is exact), are the transforms of the partitions, within the host transform's
// accuracy, with zeros where the layout has none; with them, a long input of every kind gives
// the documented output to the bit.
TEST(Partconv, MultipliesByThePartitionSpectraInOrder) {
    const size_t n = 64, partitions = 4;
    const auto response = noise(200, 9);
    Case probe = convolver("partconv~ A", 4);
    probe.arrays = {{"A", 200, response}};
    probe.signals = {{0, std::vector<float>(n, 1.0f)}};
    auto p = run(probe);
    ASSERT_EQ(p.status, 0);
    ASSERT_EQ(p.signals[0].size(), partitions * n);
    std::vector<float> sr(partitions * n), si(partitions * n);
    for (size_t i = 0; i < sr.size(); ++i) sr[i] = 4 * p.signals[0][i], si[i] = 4 * p.signals[1][i];
    for (size_t k = 0; k < partitions; ++k)
        for (size_t b = 0; b < n; ++b) {
            double x = 0, y = 0, largest = 0;
            for (size_t t = 0; t < n && k * n + t < response.size(); ++t) {
                const double v = response[k * n + t], a = -2 * M_PI * static_cast<double>(b * t) / n;
                x += v * std::cos(a);
                y += v * std::sin(a);
                largest += std::fabs(v);
            }
            const double tolerance = 1e-6 * largest;
            if (b <= n / 2) EXPECT_NEAR(sr[k * n + b], x, tolerance) << "partition " << k << " bin " << b;
            else EXPECT_EQ(vlt::bits(sr[k * n + b]), 0u) << "partition " << k << " sample " << b;
            if (b >= 1 && b < n / 2) EXPECT_NEAR(si[k * n + b], y, tolerance) << "partition " << k << " bin " << b;
            else EXPECT_EQ(vlt::bits(si[k * n + b]), 0u) << "partition " << k << " sample " << b;
        }

    for (bool tapped : {false, true}) {
        Case c = convolver("partconv~ A", 12);
        c.arrays = probe.arrays;
        const auto re = awkward_input(12 * n, 10), im = awkward_input(12 * n, 11);
        c.signals = {{0, re}, {1, im}};
        c.tap_inputs = tapped;
        auto r = run(c);
        std::vector<float> er, ei;
        predict(re, im, {{0, n, sr, si}}, 12, er, ei);
        EXPECT_TRUE(both_outlets(r, er, ei)) << (tapped ? "tapped" : "alone");
    }

    // Infinities above bin N/2 (where the spectra are 0) make NaNs there for as long as they
    // stay in the history, across a re-analysis too; then those samples are 0 again.
    Case c = convolver("partconv~ A", 14);
    c.arrays = probe.arrays;
    auto re = noise(14 * n, 12), im = noise(14 * n, 13);
    re[3 * n + 40] = inf;
    im[5 * n + 50] = -inf;
    re[7 * n + 3] = inf;
    c.signals = {{0, re}, {1, im}};
    c.messages = {{6, "0", "bang"}};
    auto r = run(c);
    std::vector<float> er, ei;
    predict(re, im, {{0, n, sr, si}, {6, n, sr, si}}, 14, er, ei);
    EXPECT_TRUE(both_outlets(r, er, ei));
    EXPECT_TRUE(std::isnan(er[8 * n + 50]) && !std::isnan(er[9 * n + 50]) && er[9 * n + 50] == 0);
}

// The triggers of an analysis, each with the history it keeps: a bang (after values changed
// without one), a resize of the array, up and down, "set" to another array (also one of the same
// length), "set" to a missing one, which keeps the spectra in use, and a trigger while DSP is
// off, analysed for the first block after with the array as it stands then. The partitions are
// impulses (exact spectra).
TEST(Partconv, ReanalysesOnItsTriggersKeepingTheHistory) {
    struct Trigger {
        const char *what;
        int length;                           // of A at the start; impulses at 0, 64, ...
        std::vector<vlt::Message> messages;   // the trigger at tick 4
        std::vector<float> before, after;     // partition impulses before and from block 4
        std::vector<std::string> notices, errors;
        int from = 4, blocks = 9;             // the first block after the trigger, the blocks run
    };
    const std::vector<Trigger> triggers = {
        {"values changed, no bang", 100, {{2, "A", "0 5"}}, {1, 2}, {1, 2}, {analyzed_a}, {}},
        {"bang", 100, {{2, "A", "0 5"}, {4, "0", "bang"}}, {1, 2}, {5, 2}, {analyzed_a, analyzed_a}, {}},
        {"bang, then values changed at the same time", 100, {{4, "0", "bang"}, {4, "A", "0 5"}}, {1, 2}, {5, 2},
         {analyzed_a, analyzed_a}, {}},
        {"resize up", 100, {{4, "A", "resize 200"}, {4, "A", "128 3"}, {4, "A", "192 4"}}, {1, 2}, {1, 2, 3, 4}, {analyzed_a, analyzed_a}, {}},
        {"resize down", 250, {{4, "A", "resize 70"}}, {1, 2, 3, 4}, {1, 2}, {analyzed_a, analyzed_a}, {}},
        {"set C", 100, {{4, "0", "set C"}}, {1, 2}, {-2, 0.5f, 0.25f}, {analyzed_a, "partconv~: analyzed C array"}, {}},
        {"set D, of A's length", 100, {{4, "0", "set D"}}, {1, 2}, {3, -1}, {analyzed_a, "partconv~: analyzed D array"}, {}},
        {"set missing", 100, {{4, "0", "set B"}}, {1, 2}, {1, 2}, {analyzed_a}, {"error: partconv~: B: no such array"}},
        // No block runs from tick 2 to 4: the first block after is block 2, at tick 5.
        {"bang while DSP is off, then values changed", 100,
         {{2, "pd", "dsp 0"}, {3, "0", "bang"}, {4, "A", "0 5"}, {5, "pd", "dsp 1"}}, {1, 2}, {5, 2},
         {analyzed_a, analyzed_a}, {}, 2, 6},
        {"values changed while DSP is off, no bang", 100, {{2, "pd", "dsp 0"}, {4, "A", "0 5"}, {5, "pd", "dsp 1"}},
         {1, 2}, {1, 2}, {analyzed_a}, {}, 2, 6},
    };
    for (const Trigger &t : triggers) {
        Case c = convolver("partconv~ A", 9);
        std::vector<float> a(static_cast<size_t>(t.length), 0.0f), other(130, 0.0f), same_length(100, 0.0f);
        for (size_t p = 0; p < t.before.size(); ++p) a[64 * p] = t.before[p];
        other[0] = -2, other[64] = 0.5f, other[128] = 0.25f;
        same_length[0] = 3, same_length[64] = -1;
        c.arrays = {{"A", t.length, a}, {"C", 130, other}, {"D", 100, same_length}};
        c.messages = t.messages;
        const auto re = awkward_input(9 * 64, 12), im = awkward_input(9 * 64, 13);
        c.signals = {{0, re}, {1, im}};
        auto r = run(c);
        std::vector<float> r0, i0, r1, i1, er, ei;
        flat_spectra(t.before, 64, r0, i0);
        flat_spectra(t.after, 64, r1, i1);
        std::vector<Analysis> analyses = {{0, 64, r0, i0}};
        if (t.notices.size() > 1) analyses.push_back({static_cast<size_t>(t.from), 64, r1, i1});
        predict(re, im, analyses, static_cast<size_t>(t.blocks), er, ei);
        EXPECT_TRUE(both_outlets(r, er, ei)) << t.what;
        EXPECT_EQ(r.notices, t.notices) << t.what;
        EXPECT_EQ(r.errors, t.errors) << t.what;
    }
}

// A new block size re-analyses with the new N, the history kept newest first up to the new
// length (5 x 64 samples become the first 320 of 3 x 128). When no array is bound at that time,
// the spectra of the old size cannot be used: the input passes through.
TEST(Partconv, ABlockSizeChangeReanalysesOrPassesThrough) {
    for (bool bound : {true, false}) {
        Case c = convolver("partconv~ A", 12);
        std::vector<float> a(300, 0.0f);
        a[0] = 1, a[128] = 3, a[256] = 5;  // impulses at partition starts for N = 64 and 128
        c.arrays = {{"A", 300, a}};
        c.extra = {"#X obj 300 10 r blk;", "#X connect 2 0 0 0;"};
        c.messages = {{4, "blk", "set 128 1"}};
        if (!bound) c.messages.insert(c.messages.begin(), {3, "0", "set B"});
        const auto re = awkward_input(12 * 64, 14), im = awkward_input(12 * 64, 15);
        c.signals = {{0, re}, {1, im}};
        auto r = run(c);
        // Blocks 0 ... 3 of 64 samples, then four of 128.
        std::vector<float> s64r, s64i, s128r, s128i, none, er, ei;
        flat_spectra({1, 0, 3, 0, 5}, 64, s64r, s64i);
        flat_spectra({1, 3, 5}, 128, s128r, s128i);
        if (bound) predict(re, im, {{0, 64, s64r, s64i}, {4, 128, s128r, s128i}}, 8, er, ei);
        else predict(re, im, {{0, 64, s64r, s64i}, {4, 128, none, none}}, 8, er, ei);
        EXPECT_TRUE(both_outlets(r, er, ei)) << (bound ? "bound" : "unbound");
        const std::vector<std::string> notices(bound ? 2 : 1, analyzed_a);
        const std::vector<std::string> errors(bound ? 0 : 1, "error: partconv~: B: no such array");
        EXPECT_EQ(r.notices, notices);
        EXPECT_EQ(r.errors, errors);
    }
}

// Deleted while DSP runs, by a subpatch clear (the host rebuilds DSP) or a graph's (it does
// not): from the next block the input passes through and the words are never read again; a
// later "set" binds afresh.
TEST(Partconv, ADeletedArrayIsNeverReadAgain) {
    struct Deletion {
        const char *how;
        std::vector<std::string> extra;
        std::string target;
    };
    const std::vector<Deletion> deletions = {
        {"array define", {}, "pd-arr-A"},
        {"graph", {"#N canvas 0 0 450 300 graphA 0;", "#X array A 1 float 0;", "#X coords 0 1 1 -1 200 140 1 0 0;",
                   "#X restore 300 10 graph;"},
         "pd-graphA"},
    };
    for (const Deletion &d : deletions) {
        Case c = convolver("partconv~", 8);
        c.extra = d.extra;
        c.arrays = {{"C", 1, {1}}};
        if (d.extra.empty()) c.arrays.insert(c.arrays.begin(), {"A", 1, {1}});
        c.messages = {{0, "A", "0 1"}, {0, "0", "set A"}, {3, "0", "bang"}, {3, d.target, "clear"}, {6, "0", "set C"}};
        const auto re = awkward_input(8 * 64, 16), im = awkward_input(8 * 64, 17);
        c.signals = {{0, re}, {1, im}};
        auto r = run(c);
        std::vector<float> sr, si, er, ei;
        flat_spectra({1}, 64, sr, si);
        std::vector<float> none;
        predict(re, im, {{0, 64, sr, si}, {3, 64, none, none}, {6, 64, sr, si}}, 8, er, ei);
        EXPECT_TRUE(both_outlets(r, er, ei)) << d.how;
        EXPECT_EQ(r.notices, (std::vector<std::string>{analyzed_a, "partconv~: analyzed C array"})) << d.how;
    }
}

// Blocks the host transform cannot take add no perform routine.
TEST(Partconv, RefusesBlockSizesThatAreNotPowersOfTwoFromFour) {
    for (int n : {1, 2, 3, 6, 12, 48}) {
        Case c = convolver("partconv~ A", 2);
        c.outlets = "";
        c.block = n;
        c.arrays = {{"A", 5, {1}}};
        auto r = run(c);
        EXPECT_EQ(r.status, 0) << n;
        const std::string expected = n < 4 ? "error: partconv~: minimum 4 points"
                                           : "error: partconv~: block size " + std::to_string(n) + " is not a power of two";
        EXPECT_EQ(r.errors, std::vector<std::string>{expected}) << n;
        EXPECT_TRUE(r.notices.empty()) << n << vlt::listed(r.notices);  // no block ran, none analysed
    }
}

TEST(Partconv, CreationArgumentMessages) {
    struct Form {
        std::string object;
        std::vector<std::string> errors;
        bool bound;
    };
    for (const Form &f : std::vector<Form>{{"partconv~ A", {}, true},
                                           {"partconv~ A B 3", {"error: partconv~: extra arguments ignored"}, true},
                                           {"partconv~ 1 A", {"error: partconv~: invalid argument type",
                                                              "error: partconv~: extra arguments ignored"}, false},
                                           {"partconv~ C", {"error: partconv~: C: no such array"}, false}}) {
        Case c = convolver(f.object, 2);
        c.arrays = {{"A", 1, {1}}};
        auto r = run(c);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, f.errors) << f.object;
        const std::vector<std::string> notices = f.bound ? std::vector<std::string>{analyzed_a} : std::vector<std::string>{};
        EXPECT_EQ(r.notices, notices) << f.object;
    }
}

// An impulse response too long for the memory there is: reported once, the input passes
// through, and a bang tries again (and fails again, once).
TEST(Partconv, AnAnalysisThatCannotGetItsMemoryPassesThrough) {
    Case c = convolver("partconv~", 6);
    c.extra = {"#X obj 300 10 array define A 4000000;"};
    c.messages = {{0, "0", "set A"}, {3, "0", "bang"}};
    const auto re = awkward_input(6 * 64, 18), im = awkward_input(6 * 64, 19);
    c.signals = {{0, re}, {1, im}};
    c.timeout_seconds = 120;
    // The host's array takes 32 MB (16 MB where a word is 4 bytes); the analysis would need
    // 64 MB more.
    c.heap_budget = 48u << 20;
    auto r = run(c);
    EXPECT_TRUE(both_outlets(r, re, im));
    EXPECT_EQ(r.errors, std::vector<std::string>(2, "error: partconv~: out of memory"));
    EXPECT_TRUE(r.notices.empty()) << vlt::listed(r.notices);
}

// The hazards under memcheck, in one patch: an array deleted under a bound object while DSP
// runs (the host neither rebuilds nor tells), an array resized and re-analysed, a bang, and a
// block size the host transform would write past.
TEST(Partconv, HazardsAreCleanUnderValgrind) {
    if (auto why = vlt::memcheck_unavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::string patch =
        "#N canvas 0 0 800 600 12;\n"
        "#X obj 10 10 loadbang;\n"                                  // 0
        "#X msg 10 40 \\; pd dsp 1 \\; B 0 1 0.5 0.25 \\; C 0 1;\n"  // 1
        "#N canvas 0 0 450 300 graphB 0;\n#X array B 8 float 0;\n#X coords 0 1 8 -1 200 140 1 0 0;\n"
        "#X restore 300 10 graph;\n"                                // 2
        "#X obj 10 70 table C 100;\n"                               // 3
        "#N canvas 0 0 450 300 ctx 0;\n"
        "#X obj 10 10 block~ 64;\n#X obj 10 40 noise~;\n#X obj 10 70 partconv~ B;\n#X obj 100 70 partconv~ C;\n"
        "#X obj 10 100 print~;\n#X obj 200 10 r bangC;\n"
        "#X connect 1 0 2 0;\n#X connect 1 0 2 1;\n#X connect 1 0 3 0;\n#X connect 1 0 3 1;\n"
        "#X connect 2 0 4 0;\n#X connect 3 1 4 0;\n#X connect 5 0 3 0;\n"
        "#X restore 10 100 pd ctx;\n"                               // 4
        "#N canvas 0 0 450 300 six 0;\n"
        "#X obj 10 10 block~ 6;\n#X obj 10 40 noise~;\n#X obj 10 70 partconv~ C;\n"
        "#X connect 1 0 2 0;\n#X connect 1 0 2 1;\n"
        "#X restore 10 130 pd six;\n"                               // 5
        "#X obj 10 160 delay 20;\n"                                 // 6
        "#X msg 10 190 \\; pd-graphB clear \\; C resize 3000 \\; bangC bang;\n"  // 7
        "#X obj 10 220 delay 60;\n"                                 // 8
        "#X msg 10 250 \\; pd quit;\n"                              // 9
        "#X connect 0 0 1 0;\n#X connect 0 0 6 0;\n#X connect 0 0 8 0;\n#X connect 6 0 7 0;\n#X connect 8 0 9 0;\n";
    auto r = vlt::run_patch_under_valgrind(patch);
    EXPECT_EQ(r.status, 0) << vlt::listed(r.errors) << vlt::listed(r.notices);
    EXPECT_EQ(vlt::count_containing(r.notices, "Invalid "), 0) << vlt::listed(r.notices);
    // Each hazard was reached: both analyses of C (before and after the resize, at the bang's
    // block), B's before its deletion, and the refused block size, at the DSP start and at the
    // rebuild that C's resize makes.
    EXPECT_EQ(vlt::count_containing(r.notices, "partconv~: analyzed C array"), 2) << vlt::listed(r.notices);
    EXPECT_EQ(vlt::count_containing(r.notices, "partconv~: analyzed B array"), 1) << vlt::listed(r.notices);
    EXPECT_EQ(r.errors, std::vector<std::string>(2, "error: partconv~: block size 6 is not a power of two"));
}
