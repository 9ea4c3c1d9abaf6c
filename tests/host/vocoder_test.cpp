// The eight phase-vocoder conversions in the host: each class against its steps evaluated here at
// their own precisions, block after block with its per-bin history, in plain and overlapped
// contexts, with shared and separate memory; the documented frequencies and bin centres; the round
// trips from the first block on; histories restarting at every "dsp" and following a block-size
// change; the overlap factor changing without clearing them; freqtocar~'s running phase over
// millions of blocks.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>

#include "conversion_support.h"

using spectral::every_outlet_alone_and_tapped;
using spectral::wrap;
using vlt::bits;
using vlt::Case;
using vlt::HostFloatMode;
using namespace vlt::awkward;

namespace {

const double two_pi = 6.283185307179586;

// Where freqtocar~ wraps its running phase.
const float phase_bound = 1024.0f;

// One block's context: N, the sample rate S and the overlap V.
struct Context {
    float n, s, v;
};

float analysed_frequency(const Context &c, float k, float phase, float previous) {
    const float d = wrap(phase - previous);
    const float r = c.s / c.v;
    const float deviation = static_cast<float>(static_cast<double>((c.v * r) / c.n) / two_pi * static_cast<double>(d));
    return deviation + (k / c.n) * r;
}

float advance(const Context &c, float k, float frequency) {
    const float r = c.s / c.v;
    const double w = static_cast<double>((c.v * r) / c.n) / two_pi;
    return static_cast<float>(static_cast<double>(frequency - (k / c.n) * r) / w);
}

struct Outputs {
    float first, second;
};
// One bin of one class: inputs a and b at bin k, the bin's history, updated in place.
using Step = std::function<Outputs(const Context &, float k, float a, float b, float &history)>;

struct VocoderClass {
    std::string name;
    int inputs, outputs;
    bool overlap;
    Step step;
};

const std::vector<VocoderClass> &vocoder_classes() {
    static const std::vector<VocoderClass> all = {
        {"cartofreq~", 2, 2, true,
         [](const Context &c, float k, float re, float im, float &previous) {
             const float phase = atan2f(im, re);
             const float d = wrap(phase - previous);
             const float m = (c.s / c.v) / c.n;
             const float deviation = static_cast<float>(static_cast<double>(d) * 0.15915494309189535 *
                                                        static_cast<double>(m) * static_cast<double>(c.v));
             previous = phase;
             return Outputs{std::sqrt(re * re + im * im), deviation + k * m};
         }},
        {"polartofreq~", 2, 2, true,
         [](const Context &c, float k, float magnitude, float phase, float &previous) {
             Outputs o{magnitude, analysed_frequency(c, k, phase, previous)};
             previous = phase;
             return o;
         }},
        {"phasetofreq~", 1, 1, true,
         [](const Context &c, float k, float phase, float, float &previous) {
             Outputs o{analysed_frequency(c, k, phase, previous), 0};
             previous = phase;
             return o;
         }},
        {"freqtocar~", 2, 2, true,
         [](const Context &c, float k, float magnitude, float frequency, float &running) {
             float phase = advance(c, k, frequency) + running;
             if (std::fabs(phase) > phase_bound) phase = wrap(phase);
             running = phase;
             float s, co;
             sincosf(phase, &s, &co);
             return Outputs{co * magnitude, s * magnitude};
         }},
        {"freqtopolar~", 2, 2, true,
         [](const Context &c, float k, float magnitude, float frequency, float &running) {
             running = wrap(advance(c, k, frequency) + running);
             return Outputs{magnitude, running};
         }},
        {"freqtophase~", 1, 1, true,
         [](const Context &c, float k, float frequency, float, float &running) {
             running = wrap(advance(c, k, frequency) + running);
             return Outputs{running, 0};
         }},
        {"phasedelta~", 1, 1, false,
         [](const Context &, float, float in, float, float &previous) {
             Outputs o{in - previous, 0};
             previous = in;
             return o;
         }},
        {"phaseaccum~", 1, 1, false,
         [](const Context &, float, float in, float, float &sum) {
             sum = in + sum;
             return Outputs{sum, 0};
         }},
    };
    return all;
}

bool is_synthesis(const VocoderClass &c) { return c.name.rfind("freqto", 0) == 0; }

// A block of the simulated run: its context, whether the history restarts before it, and its
// inputs (N each).
struct Block {
    Context context;
    bool restart;
    std::vector<float> a, b;
};

// The outputs of a class over the blocks, as one instance would give them.
std::map<int, std::vector<float>> simulate(const VocoderClass &c, const std::vector<Block> &blocks) {
    HostFloatMode mode;
    std::map<int, std::vector<float>> out;
    std::vector<float> history;
    for (auto &block : blocks) {
        const auto n = static_cast<size_t>(block.context.n);
        if (block.restart || history.size() != n) history.assign(n, 0.0f);
        for (size_t k = 0; k < n; ++k) {
            Outputs o = c.step(block.context, static_cast<float>(k), block.a[k], block.b.empty() ? 0 : block.b[k], history[k]);
            out[0].push_back(o.first);
            if (c.outputs == 2) out[1].push_back(o.second);
        }
    }
    return out;
}

struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    double uniform() {  // [0, 1)
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
    float between(double low, double high) { return static_cast<float>(low + (high - low) * uniform()); }
};

const std::vector<float> awkward_values = {quiet_nan, negative_nan, inf, -inf, 0.0f, -0.0f, FLT_MAX, -FLT_MAX,
                                           denormal_1e40, 1e30f, -1e-30f};

// Inputs for `count` blocks of N: what each class reads (phases, Cartesian pairs, magnitudes and
// frequencies near and far from the bin centres), with awkward values in a few bins.
std::vector<Block> blocks_for(const VocoderClass &c, const Context &context, int count, uint64_t seed) {
    Random random(seed);
    const auto n = static_cast<size_t>(context.n);
    const float spacing = (context.s / context.v) / context.n;
    std::vector<Block> blocks;
    for (int i = 0; i < count; ++i) {
        Block block{context, false, {}, {}};
        for (size_t k = 0; k < n; ++k) {
            float a, b;
            if (is_synthesis(c)) {
                a = random.between(0, 10);
                // Within three bins of the centre, or anywhere from 0 (far below the upper bins).
                b = k % 7 == 3 ? random.between(0, context.s) : (k + random.between(-3, 3)) * spacing;
                if (c.inputs == 1) a = b;
            } else if (c.name == "cartofreq~") {
                a = random.between(-10, 10);
                b = random.between(-10, 10);
            } else {
                a = c.inputs == 1 ? random.between(-4, 4) : random.between(0, 10);
                b = random.between(-3.2, 3.2);
            }
            // The same bins every block, so that an awkward history meets ordinary inputs too.
            if (k % 13 == 5 && i % 2 == 0) a = awkward_values[(k / 13 + i) % awkward_values.size()];
            if (k % 17 == 9) b = awkward_values[(k / 17 + i) % awkward_values.size()];
            block.a.push_back(a);
            block.b.push_back(b);
        }
        if (c.inputs == 1) block.b.clear();
        blocks.push_back(block);
    }
    return blocks;
}

std::vector<float> joined(const std::vector<Block> &blocks, bool second) {
    std::vector<float> all;
    for (auto &b : blocks) all.insert(all.end(), (second ? b.b : b.a).begin(), (second ? b.b : b.a).end());
    return all;
}

}  // namespace

TEST(Vocoder, EveryClassFollowsItsStepsBlockAfterBlock) {
    struct Setting {
        std::string arguments;
        int block, host_overlap;
        float v;
    };
    const std::vector<Setting> frequency_settings = {
        {"", 64, 1, 1}, {"4", 64, 1, 4}, {"4", 1024, 4, 4}, {"foo", 256, 1, 1}, {"2.5 7", 128, 2, 2.5f}, {"0", 64, 1, 1}};
    const std::vector<Setting> plain_settings = {{"", 64, 1, 1}, {"", 1024, 4, 1}};
    for (auto &vc : vocoder_classes())
        for (auto &s : vc.overlap ? frequency_settings : plain_settings) {
            const Context context{static_cast<float>(s.block), 44100.0f * s.host_overlap, s.v};
            const int count = 5;
            auto blocks = blocks_for(vc, context, count, 7 + s.block);
            Case c;
            c.object = vc.name + (s.arguments.empty() ? "" : " " + s.arguments);
            c.block = s.block;
            c.overlap = s.host_overlap;
            c.ticks = count * s.block / s.host_overlap / 64;
            c.outlets = vc.outputs == 2 ? "ss" : "s";
            c.signals[0] = joined(blocks, false);
            if (vc.inputs == 2) c.signals[1] = joined(blocks, true);
            EXPECT_TRUE(every_outlet_alone_and_tapped(c, simulate(vc, blocks)))
                << c.object << " in [block~ " << s.block << " " << s.host_overlap << "]";
        }
}

// Bin 10 of 1024 at 44100 Hz, its phase advancing by pi/2 per block: 430.6640625 Hz (the centre)
// + 10.7666 Hz, or with host overlap 4 and V = 4, 430.6640625 + 43.066 Hz. The first block is
// compared with zero phases, so a phase of 0 there gives the centre.
TEST(Vocoder, DocumentedFrequencies) {
    for (auto [host_overlap, deviation] : {std::pair<int, double>{1, 44100.0 / 1024 / 4}, {4, 176400.0 / 1024 / 4}}) {
        const double centre = 10 * 44100.0 / 1024;
        for (std::string name : {"phasetofreq~", "polartofreq~", "cartofreq~"}) {
            Case c;
            c.object = name + " " + std::to_string(host_overlap);
            c.block = 1024;
            c.overlap = host_overlap;
            const int count = 6;
            c.ticks = count * 16 / host_overlap;
            c.outlets = name == "phasetofreq~" ? "s" : "-s";
            std::vector<float> a(count * 1024, 0.0f), b(count * 1024, 0.0f);
            for (int i = 0; i < count; ++i) {
                const double phase = std::remainder(i * M_PI / 2, 2 * M_PI);
                if (name == "cartofreq~") {
                    for (int k = 0; k < 1024; ++k) a[i * 1024 + k] = 1;
                    a[i * 1024 + 10] = static_cast<float>(std::cos(phase));
                    b[i * 1024 + 10] = static_cast<float>(std::sin(phase));
                } else {
                    (name == "phasetofreq~" ? a : b)[i * 1024 + 10] = static_cast<float>(phase);
                }
            }
            c.signals[0] = a;
            if (name != "phasetofreq~") c.signals[1] = b;
            auto r = vlt::run(c);
            ASSERT_EQ(r.status, 0) << name;
            const auto &f = r.signals[name == "phasetofreq~" ? 0 : 1];
            ASSERT_EQ(f.size(), count * 1024u) << name;
            const double spacing = 44100.0 * host_overlap / host_overlap / 1024;
            for (int i = 0; i < count; ++i) {
                EXPECT_NEAR(f[i * 1024 + 10], i == 0 ? centre : centre + deviation, 1e-3) << name << " block " << i;
                // Every other bin stays at its centre, up to the rounding of the wrap.
                for (int k : {0, 1, 9, 11, 511, 512, 1023})
                    EXPECT_NEAR(f[i * 1024 + k], k * spacing, 1e-3) << name << " block " << i << " bin " << k;
            }
        }
    }
}

// A frequency at the bin centre (k / N) R advances nothing: freqtocar~'s running phase stays
// exactly 0, the wrapping classes move only by the rounding of the wrap.
TEST(Vocoder, BinCentresAdvanceNothing) {
    for (auto [block, host_overlap, v] : {std::tuple<int, int, float>{64, 1, 1}, {1024, 4, 4}}) {
        const float r = 44100.0f * host_overlap / v;
        std::vector<float> centres;
        const int count = 4;
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < block; ++k) centres.push_back((static_cast<float>(k) / block) * r);
        for (std::string name : {"freqtocar~", "freqtopolar~", "freqtophase~"}) {
            Case c;
            c.object = name + " " + std::to_string(static_cast<int>(v));
            c.block = block;
            c.overlap = host_overlap;
            c.ticks = count * block / host_overlap / 64;
            c.outlets = name == "freqtophase~" ? "s" : "ss";
            if (name == "freqtophase~") {
                c.signals[0] = centres;
            } else {
                c.signals[0] = std::vector<float>(centres.size(), 2.0f);
                c.signals[1] = centres;
            }
            auto r_ = vlt::run(c);
            ASSERT_EQ(r_.status, 0) << name;
            ASSERT_EQ(r_.signals[0].size(), centres.size()) << name;
            for (size_t i = 0; i < centres.size(); ++i) {
                if (name == "freqtocar~") {
                    ASSERT_EQ(bits(r_.signals[0][i]), bits(2.0f)) << i;
                    ASSERT_EQ(bits(r_.signals[1][i]), bits(0.0f)) << i;
                } else {
                    ASSERT_LT(std::fabs(r_.signals[name == "freqtophase~" ? 0 : 1][i]), 1e-6) << name << " " << i;
                }
            }
        }
    }
}

// Analysis into synthesis with the same V, both restarted by the same "dsp", gives back the
// phases (wrapped) from the first block on; phasedelta~ into phaseaccum~ gives back the signal.
TEST(Vocoder, RoundTripsFromTheFirstBlock) {
    struct Pair {
        std::string analysis, synthesis;
        int phase_inlet, frequency_outlet;
        bool wrapped;
    };
    const std::vector<Pair> pairs = {{"phasetofreq~", "freqtophase~", 0, 0, true},
                                     {"polartofreq~", "freqtopolar~", 1, 1, true},
                                     {"phasedelta~", "phaseaccum~", 0, 0, false}};
    for (auto [block, host_overlap, v] : {std::tuple<int, int, int>{64, 1, 1}, {1024, 4, 4}, {256, 1, 3}})
        for (auto &p : pairs) {
            const bool plain = p.analysis == "phasedelta~";
            const std::string argument = plain ? "" : " " + std::to_string(v);
            const int count = 6;
            Random random(block + v);
            std::vector<float> phases, magnitudes;
            for (int i = 0; i < count * block; ++i) {
                phases.push_back(plain ? random.between(-50, 50) : random.between(-3.14159, 3.14159));
                magnitudes.push_back(random.between(0, 5));
            }
            spectral::ExtraSink phase_out, magnitude_out;
            Case c;
            c.object = p.analysis + argument;
            c.block = block;
            c.overlap = host_overlap;
            c.ticks = count * block / host_overlap / 64;
            c.outlets = "";
            c.extra = {"#X obj 10 150 " + p.synthesis + argument + ";", phase_out.object(), magnitude_out.object()};
            if (p.phase_inlet == 1) {
                c.signals[0] = magnitudes;
                c.signals[1] = phases;
                c.extra.push_back("#X connect 1 0 2 0;");
                c.extra.push_back("#X connect 1 1 2 1;");
                c.extra.push_back("#X connect 2 1 3 0;");
                c.extra.push_back("#X connect 2 0 4 0;");
            } else {
                c.signals[0] = phases;
                c.extra.push_back("#X connect 1 0 2 0;");
                c.extra.push_back("#X connect 2 0 3 0;");
            }
            auto r = vlt::run(c);
            ASSERT_EQ(r.status, 0) << p.analysis;
            ASSERT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
            auto back = phase_out.samples();
            ASSERT_EQ(back.size(), phases.size()) << p.analysis;
            for (size_t i = 0; i < phases.size(); ++i) {
                double error = back[i] - phases[i];
                if (p.wrapped) error = std::remainder(error, two_pi);
                // A frequency near bin k, held in a float, carries the phase advance to within
                // half its last place: 2^-24 (k + V) spacing, or 2^-24 2 pi (k + V) / V rad, per block.
                const double k = static_cast<double>(i % block), blocks_so_far = static_cast<double>(i / block + 1);
                const double tolerance = plain ? 1e-4 : blocks_so_far * std::ldexp(two_pi * (k + v) / v, -24) + 2e-6;
                ASSERT_LT(std::fabs(error), tolerance)
                    << p.analysis << " -> " << p.synthesis << " V " << v << " sample " << i << ": " << back[i]
                    << " for " << phases[i];
            }
            if (p.phase_inlet == 1) {
                EXPECT_TRUE(vlt::same_bits(magnitude_out.samples(), magnitudes));
            }
        }
}

// Histories restart from zero at every "dsp" and take the new size when the block size changes;
// "overlap" changes V from the next block on and clears nothing. Inputs are the inlets' floats, so
// they stay the same through every rebuild.
TEST(Vocoder, HistoriesRestartAtEveryDspAndOverlapClearsNothing) {
    for (auto &vc : vocoder_classes()) {
        const float a = vc.name == "freqtophase~" ? 3000.0f : 2.0f, b = vc.name == "cartofreq~" ? -1.0f : 1700.0f;
        Case c;
        c.object = vc.name + (vc.overlap ? " 2" : "");
        c.outlets = vc.outputs == 2 ? "ss" : "s";
        c.extra = {"#X obj 300 10 r vlt_block;", "#X connect 2 0 0 0;"};
        c.messages = {{0, "0", std::to_string(a)}};
        if (vc.inputs == 2) c.messages.push_back({0, "1", std::to_string(b)});
        // Blocks 0-1 of 64 with V = 2; DSP restarted before block 2; V = 4 by message before block 3 and
        // 1 by the inlet before block 4; blocks of 128 from tick 5 on, the first of them at tick 6.
        c.messages.push_back({2, "pd", "dsp 0"});
        c.messages.push_back({2, "pd", "dsp 1"});
        if (vc.overlap) {
            c.messages.push_back({3, "0", "overlap 4"});
            c.messages.push_back({4, std::to_string(vc.inputs), "0.5"});
        }
        c.messages.push_back({5, "vlt_block", "set 128"});
        c.ticks = 11;
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << vc.name;
        ASSERT_TRUE(r.errors.empty()) << vc.name << vlt::listed(r.errors);
        const size_t big_blocks = (r.signals[0].size() - 5 * 64) / 128;
        ASSERT_GE(big_blocks, 2u) << vc.name;
        std::vector<Block> blocks;
        for (int i = 0; i < 5; ++i) {
            float v = !vc.overlap ? 1 : i < 3 ? 2 : i == 3 ? 4 : 1;
            blocks.push_back({{64, 44100, v}, i == 2, std::vector<float>(64, a), std::vector<float>(64, b)});
        }
        for (size_t i = 0; i < big_blocks; ++i)
            blocks.push_back({{128, 44100, 1}, i == 0, std::vector<float>(128, a), std::vector<float>(128, b)});
        if (vc.inputs == 1)
            for (auto &block : blocks) block.b.clear();
        auto expected = simulate(vc, blocks);
        for (auto &[o, samples] : expected)
            EXPECT_TRUE(spectral::same_bits_any_nan(r.signals[o], samples)) << vc.name << " outlet " << o;
    }
}

// A sinusoid off its bin centre advances freqtocar~'s running phase by the same amount every
// block. Over two million blocks the phase read back from the outputs must keep advancing by
// that amount, with no more error than a phase kept within [-pi, pi] has; an unbounded float
// phase would by then step in whole radians. Below the bound the outputs are those of the
// unbounded phase.
TEST(Vocoder, FreqtocarStaysCleanOverMillionsOfBlocks) {
    const int block = 2;
    const int ticks = 62500;  // 2,000,000 blocks of 2
    const size_t blocks = ticks * 64 / block;
    // Bin 1 half a bin off its centre and bin 0 a bin and a half: advances of pi and 3 pi.
    const Context context{block, 44100, 1};
    const float frequency = 1.5f * 22050;
    Case c;
    c.object = "freqtocar~";
    c.block = block;
    c.outlets = "ss";
    c.ticks = ticks;
    c.timeout_seconds = 120;
    c.messages = {{0, "0", "1"}, {0, "1", "33075"}};
    auto r = vlt::run(c);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.signals[0].size(), blocks * block);
    ASSERT_EQ(r.signals[1].size(), blocks * block);

    HostFloatMode mode;
    for (int k = 0; k < block; ++k) {
        const float d = advance(context, static_cast<float>(k), frequency);
        ASSERT_NEAR(d, (k ? 1 : 3) * M_PI, 1e-6);
        // The documented phase, never wrapped: what the outputs are while it stays below the bound.
        float unbounded = 0;
        double worst = 0, worst_unbounded = 0;
        float previous_phase = 0, previous_unbounded = 0;
        for (size_t i = 0; i < blocks; ++i) {
            const float re = r.signals[0][i * block + k], im = r.signals[1][i * block + k];
            unbounded = d + unbounded;
            if (std::fabs(unbounded) <= phase_bound) {
                float s, co;
                sincosf(unbounded, &s, &co);
                ASSERT_EQ(bits(re), bits(co)) << "bin " << k << " block " << i;
                ASSERT_EQ(bits(im), bits(s)) << "bin " << k << " block " << i;
            }
            ASSERT_NEAR(std::hypot(re, im), 1.0, 1e-6) << "bin " << k << " block " << i;
            const float phase = atan2f(im, re);
            if (i > 0) {
                worst = std::max(worst, std::fabs(std::remainder(static_cast<double>(phase) - previous_phase - d, two_pi)));
                worst_unbounded = std::max(
                    worst_unbounded, std::fabs(std::remainder(static_cast<double>(unbounded) - previous_unbounded - d, two_pi)));
            }
            previous_phase = phase;
            previous_unbounded = unbounded;
        }
        EXPECT_LT(worst, 2e-4) << "bin " << k;
        // The fault this guards against is real: the unbounded phase has lost its steps by now.
        EXPECT_GT(worst_unbounded, 0.1) << "bin " << k;
        std::printf("bin %d: advance %.7f rad per block; largest error of an advance over %zu blocks: %.3g rad "
                    "(unbounded float phase: %.3g rad)\n",
                    k, d, blocks, worst, worst_unbounded);
    }
}

// The patch a user builds: a sine framed by [block~ 1024 4] with a Hann window, analysed into
// magnitudes and frequencies and resynthesised from them. The analysis turns each bin's phase
// step into a frequency and the synthesis turns it back into the same step, so what comes out is
// what the transform pair alone gives, which a second patch without the two conversions shows:
// the sine, delayed by the context and weighted by the overlap-added squared window (about 1.5).
TEST(Vocoder, ASineThroughAnalysisAndResynthesisComesBack) {
    const int n = 1024, ticks = 400;
    auto run = [&](const std::vector<float> &signal, bool vocoder) {
        spectral::ExtraSink input, output;
        vlt::write_floats(input.path, signal);
        std::ostringstream patch;
        patch << "#N canvas 0 0 800 600 12;\n"
              << "#X obj 10 10 loadbang;\n"                                                  // 0
              << "#X msg 10 40 \\; pd dsp 1;\n"                                              // 1
              << "#X obj 200 10 delay " << (ticks + 0.5) * 64 * 1000 / 44100.0 << ";\n"      // 2
              << "#X msg 200 40 \\; pd quit;\n"                                              // 3
              << "#X obj 10 100 vltest_source~ " << input.path << ";\n"                     // 4
              << "#X obj 10 200 vltest_sink~ " << output.path << ";\n"                      // 5
              << "#N canvas 0 0 450 300 vocoder 0;\n"
              << "#X obj 10 10 inlet~;\n"                                                    //   0
              << "#X obj 300 10 block~ " << n << " 4;\n"                                     //   1
              << "#X obj 10 40 pafft~ W;\n"                                                  //   2
              << "#X obj 10 70 cartofreq~ 4;\n"                                              //   3
              << "#X obj 10 100 freqtocar~ 4;\n"                                             //   4
              << "#X obj 10 130 paifft~ W;\n"                                                //   5
              << "#X obj 10 160 outlet~;\n"                                                  //   6
              << "#X connect 0 0 2 0;\n#X connect 5 0 6 0;\n"
              << (vocoder ? "#X connect 2 0 3 0;\n#X connect 2 1 3 1;\n#X connect 3 0 4 0;\n#X connect 3 1 4 1;\n"
                            "#X connect 4 0 5 0;\n#X connect 4 1 5 1;\n"
                          : "#X connect 2 0 5 0;\n#X connect 2 1 5 1;\n")
              << "#X restore 10 150 pd vocoder;\n"                                           // 6
              << "#X obj 400 10 array define W " << n << ";\n"                              // 7
              << "#X obj 400 40 windower W hann;\n"                                          // 8
              << "#X connect 0 0 1 0;\n#X connect 0 0 2 0;\n#X connect 2 0 3 0;\n"
              << "#X connect 4 0 6 0;\n#X connect 6 0 5 0;\n";
        auto r = vlt::run_patch(patch.str());
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
        return output.samples();
    };
    for (double hz : {1000.0, 430.6640625, 2345.6}) {
        std::vector<float> sine(ticks * 64);
        for (size_t u = 0; u < sine.size(); ++u) sine[u] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * u / 44100));
        const auto resynthesised = run(sine, true), transformed = run(sine, false);
        ASSERT_EQ(resynthesised.size(), sine.size());
        ASSERT_EQ(transformed.size(), sine.size());
        double worst = 0, peak = 0;
        for (size_t t = 0; t < sine.size(); ++t) {
            worst = std::max(worst, std::fabs(static_cast<double>(resynthesised[t]) - transformed[t]));
            if (t >= 2 * n) peak = std::max(peak, std::fabs(static_cast<double>(resynthesised[t])));
        }
        // A frequency near hz held in a float is off by up to half its last place, which moves the
        // resynthesised phase by that over w = (V R / N) / 2 pi Hz per radian, block after block.
        const double blocks = ticks * 64.0 / (n / 4), w = 4 * 44100.0 / n / two_pi;
        const double drift = blocks * std::ldexp(1.0, std::ilogb(hz * 1.05) - 24) / w;
        EXPECT_LT(worst, 0.75 * drift + 2e-5) << hz << " Hz";
        EXPECT_NEAR(peak, 0.75, 0.01) << hz << " Hz";
    }
}
