// The ten Cartesian, polar, amplitude and decibel conversions in the host: each class against its
// formula evaluated here at its own precisions, over every pair of awkward inputs, with shared and
// separate memory, at two block sizes and with every kind of overlap argument; the documented
// values; floats into the secondary inlets; the overlap factor changing between blocks.
#include <cfloat>
#include <cmath>
#include <functional>

#include "conversion_support.h"

using spectral::every_outlet_alone_and_tapped;
using spectral::infinity_to_max;
using vlt::Case;
using vlt::HostFloatMode;
using namespace vlt::awkward;

namespace {

const std::vector<float> awkward_inputs = {
    0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, -3.0f, 3.0f, 4.0f, -4.0f, 16.0f, 1.5707964f, -1.5707964f,
    3.14159274f, -3.14159274f, 100.0f, 1e20f, -1e-20f, 1e30f, 12345.678f, 770.0f, 1000.0f, -800.0f,
    denormal_1e40, large_negative_denormal, FLT_MIN, FLT_MAX, -FLT_MAX, inf, -inf, quiet_nan,
    nan_with_payload, negative_nan,
};

struct Outputs {
    float first, second;
};
// a and b are the inputs at a bin (b unused by one-input classes), n the block size, v the overlap.
using Formula = std::function<Outputs(float a, float b, float n, float v)>;

struct Conversion {
    std::string name;
    int inputs, outputs;
    bool overlap;
    Formula formula;
};

float magnitude(float re, float im) { return std::sqrt(re * re + im * im); }
float decibels(float amplitude) {
    return infinity_to_max(static_cast<float>(20.0 * std::log10(static_cast<double>(amplitude))));
}
float amplitude_of_db(float db) {
    return infinity_to_max(static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0)));
}

const std::vector<Conversion> &conversions() {
    static const std::vector<Conversion> all = {
        {"cartomag~", 2, 1, false, [](float re, float im, float, float) { return Outputs{magnitude(re, im), 0}; }},
        {"cartophase~", 2, 1, false, [](float re, float im, float, float) { return Outputs{atan2f(im, re), 0}; }},
        {"cartopolar~", 2, 2, false,
         [](float re, float im, float, float) { return Outputs{magnitude(re, im), atan2f(im, re)}; }},
        {"polartocar~", 2, 2, false,
         [](float m, float phase, float, float) {
             float s, c;
             sincosf(phase, &s, &c);
             return Outputs{c * m, s * m};
         }},
        {"cartoamp~", 2, 1, true,
         [](float re, float im, float n, float v) { return Outputs{(magnitude(re, im) / n) * v, 0}; }},
        {"cartodb~", 2, 1, true,
         [](float re, float im, float n, float v) { return Outputs{decibels((magnitude(re, im) / n) * v), 0}; }},
        {"magtoamp~", 1, 1, true, [](float m, float, float n, float v) { return Outputs{(m / n) * v, 0}; }},
        {"amptomag~", 1, 1, true, [](float a, float, float n, float v) { return Outputs{(a / v) * n, 0}; }},
        {"magtodb~", 1, 1, true, [](float m, float, float n, float v) { return Outputs{decibels((m / n) * v), 0}; }},
        {"dbtomag~", 1, 1, true,
         [](float db, float, float n, float v) { return Outputs{(amplitude_of_db(db) / v) * n, 0}; }},
    };
    return all;
}

// The formula over whole blocks of inputs a and b (zeros after them).
std::map<int, std::vector<float>> expected_outputs(const Conversion &c, const std::vector<float> &a,
                                                   const std::vector<float> &b, size_t length, float n, float v) {
    HostFloatMode mode;
    std::map<int, std::vector<float>> out;
    for (size_t k = 0; k < length; ++k) {
        Outputs o = c.formula(k < a.size() ? a[k] : 0.0f, k < b.size() ? b[k] : 0.0f, n, v);
        out[0].push_back(o.first);
        if (c.outputs == 2) out[1].push_back(o.second);
    }
    return out;
}

}  // namespace

// Each creation argument, block size and memory layout, over every pair of awkward inputs.
TEST(Polar, EveryClassFollowsItsFormula) {
    struct Setting {
        std::string arguments;
        int block;
        float overlap;  // what the arguments give
    };
    const std::vector<Setting> overlap_settings = {
        {"", 64, 1}, {"4", 64, 4}, {"0.5", 256, 1}, {"foo", 64, 1}, {"1.5", 256, 1.5f}, {"4 5 6", 64, 4}, {"-3", 64, 1}};
    std::vector<float> left, right;
    for (float a : awkward_inputs)
        for (float b : awkward_inputs) left.push_back(a), right.push_back(b);
    for (auto &conv : conversions()) {
        auto settings = conv.overlap ? overlap_settings : std::vector<Setting>{{"", 64, 1}, {"", 256, 1}};
        for (auto &s : settings) {
            Case c;
            c.object = conv.name + (s.arguments.empty() ? "" : " " + s.arguments);
            c.block = s.block;
            c.outlets = conv.outputs == 2 ? "ss" : "s";
            c.signals[0] = left;
            if (conv.inputs == 2) c.signals[1] = right;
            size_t blocks = (left.size() + s.block - 1) / s.block;
            c.ticks = static_cast<int>(blocks * s.block / 64);
            auto expected = expected_outputs(conv, left, conv.inputs == 2 ? right : std::vector<float>{},
                                             blocks * s.block, static_cast<float>(s.block), s.overlap);
            EXPECT_TRUE(every_outlet_alone_and_tapped(c, expected)) << c.object << " in blocks of " << s.block;
        }
    }
}

// The documented values, with their own numbers.
TEST(Polar, DocumentedValues) {
    struct Example {
        std::string object;
        int block;
        std::vector<float> a, b;  // b only for two-input classes
        std::vector<float> first, second;
        double tolerance;  // 0: the same bits
    };
    const float pi_f = 3.14159274f;
    const std::vector<Example> examples = {
        {"cartodb~", 64, {0, -0.0f}, {0, 0}, {-FLT_MAX, -FLT_MAX}, {}, 0},
        {"magtodb~ 4", 64, {0, -1, quiet_nan, 16}, {}, {-FLT_MAX, quiet_nan, quiet_nan, 0}, {}, 0},
        // 1000 dB: the amplitude is clamped to the largest float, then scaled by 64 / 1 into infinity;
        // with N / V = 1 it stays the largest float.
        {"dbtomag~", 64, {1000}, {}, {inf}, {}, 0},
        {"dbtomag~ 64", 64, {1000, 0}, {}, {FLT_MAX, 1}, {}, 0},
        {"cartophase~", 64, {0, -1, -1, 1, 0}, {0, 0, -0.0f, 1, -1}, {0, pi_f, -pi_f, 0.7853982f, -1.5707964f}, {}, 0},
        {"magtoamp~ 4", 64, {16}, {}, {1}, {}, 0},
        {"amptomag~ 4", 64, {1}, {}, {16}, {}, 0},
        {"amptomag~ 0.5", 64, {1}, {}, {64}, {}, 0},
        {"cartomag~", 64, {3, -3, 0}, {4, -4, -2}, {5, 5, 2}, {}, 0},
        {"cartoamp~ 2", 128, {96}, {128}, {2.5f}, {}, 0},
        {"cartopolar~", 64, {3, -1}, {4, -0.0f}, {5, 1}, {0.9272952f, -pi_f}, 1e-7},
        {"polartocar~", 64, {2, 1}, {1.5707964f, pi_f}, {0, -1}, {2, 0}, 1e-6},
    };
    for (auto &e : examples) {
        Case c;
        c.object = e.object;
        c.block = e.block;
        c.ticks = e.block / 64;
        c.outlets = e.second.empty() ? "s" : "ss";
        c.signals[0] = e.a;
        if (!e.b.empty()) c.signals[1] = e.b;
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << e.object;
        EXPECT_TRUE(r.errors.empty() && r.notices.empty()) << e.object;
        for (int o = 0; o < (e.second.empty() ? 1 : 2); ++o) {
            const auto &want = o ? e.second : e.first;
            ASSERT_GE(r.signals[o].size(), want.size()) << e.object;
            for (size_t k = 0; k < want.size(); ++k) {
                float got = r.signals[o][k];
                if (std::isnan(want[k])) EXPECT_TRUE(std::isnan(got)) << e.object << " [" << k << "]";
                else if (e.tolerance == 0) EXPECT_EQ(vlt::bits(got), vlt::bits(want[k])) << e.object << " [" << k << "] " << got;
                else EXPECT_NEAR(got, want[k], e.tolerance) << e.object << " [" << k << "]";
            }
        }
    }
}

// Unconnected inlets: the main-inlet float and the second signal inlet's scalar, set by floats,
// and floats into the overlap inlet, each from the next block on.
TEST(Polar, FloatsIntoEveryInletApplyFromTheNextBlock) {
    for (auto &conv : conversions()) {
        Case c;
        c.object = conv.name;
        c.outlets = conv.outputs == 2 ? "ss" : "s";
        // (tick, inlet, value) and the inputs and overlap in force from that block on.
        struct Step {
            int inlet;
            float value;
        };
        std::vector<Step> steps = {{0, 3}};
        if (conv.inputs == 2) steps.push_back({1, 4});
        if (conv.overlap) steps.push_back({conv.inputs, 8}), steps.push_back({conv.inputs, 0.25f});
        c.ticks = static_cast<int>(steps.size()) + 1;
        float a = 0, b = 0, v = 1;
        std::map<int, std::vector<float>> expected;
        auto add_block = [&] {
            auto block = expected_outputs(conv, std::vector<float>(64, a), std::vector<float>(64, b), 64, 64, v);
            for (auto &[o, samples] : block) expected[o].insert(expected[o].end(), samples.begin(), samples.end());
        };
        add_block();
        for (size_t i = 0; i < steps.size(); ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", steps[i].value);
            c.messages.push_back({static_cast<int>(i) + 1, std::to_string(steps[i].inlet), text});
            if (steps[i].inlet == 0) a = steps[i].value;
            else if (steps[i].inlet == 1 && conv.inputs == 2) b = steps[i].value;
            else v = steps[i].value >= 1 ? steps[i].value : 1;
            add_block();
        }
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << conv.name;
        EXPECT_TRUE(r.errors.empty() && r.notices.empty()) << conv.name << vlt::listed(r.errors);
        for (auto &[o, samples] : expected) EXPECT_TRUE(vlt::same_bits(r.signals[o], samples)) << conv.name << " outlet " << o;
    }
}

// "overlap" as a message to the left inlet: clamped below 1, kept above, from the next block on.
TEST(Polar, OverlapMessages) {
    const std::vector<std::pair<std::string, float>> steps = {
        {"overlap 0", 1}, {"overlap 1000", 1000}, {"overlap -3", 1}, {"overlap 1.5", 1.5f}, {"overlap 0.5", 1}};
    for (auto &conv : conversions()) {
        if (!conv.overlap) continue;
        Case c;
        c.object = conv.name + " 2";
        c.ticks = static_cast<int>(steps.size()) + 1;
        std::vector<float> input(64, 10.0f);
        for (int t = 1; t < c.ticks; ++t) input.insert(input.end(), 64, 10.0f);
        c.signals[0] = input;
        if (conv.inputs == 2) c.signals[1] = input;
        std::vector<float> expected;
        float v = 2;
        for (size_t t = 0; t < static_cast<size_t>(c.ticks); ++t) {
            if (t > 0) {
                c.messages.push_back({static_cast<int>(t), "0", steps[t - 1].first});
                v = steps[t - 1].second;
            }
            auto block = expected_outputs(conv, std::vector<float>(64, 10), std::vector<float>(64, 10), 64, 64, v);
            expected.insert(expected.end(), block[0].begin(), block[0].end());
        }
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << conv.name;
        EXPECT_TRUE(r.errors.empty() && r.notices.empty()) << conv.name;
        EXPECT_TRUE(vlt::same_bits(r.signals[0], expected)) << conv.name;
    }
}

// For one block size and overlap, magtodb~ and dbtomag~ undo each other up to rounding, and so do
// magtoamp~ and amptomag~.
TEST(Polar, RoundTripsThroughDecibelsAndAmplitudes) {
    const std::vector<float> re = {3, -1, 0.25f, 100, 1e-3f, 7, 1e6f}, im = {4, 2, -0.5f, 0, 5, -7, 1};
    spectral::ExtraSink through_db, through_amplitude;
    Case c;
    c.object = "cartomag~";
    c.extra = {"#X obj 10 150 magtodb~ 4;", "#X obj 10 180 dbtomag~ 4;", through_db.object(),
               "#X obj 10 150 magtoamp~ 4;", "#X obj 10 180 amptomag~ 4;", through_amplitude.object(),
               "#X connect 1 0 2 0;", "#X connect 2 0 3 0;", "#X connect 3 0 4 0;",
               "#X connect 1 0 5 0;", "#X connect 5 0 6 0;", "#X connect 6 0 7 0;"};
    c.signals[0] = re;
    c.signals[1] = im;
    auto r = vlt::run(c);
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    auto db = through_db.samples(), amplitude = through_amplitude.samples();
    ASSERT_EQ(db.size(), 64u);
    ASSERT_EQ(amplitude.size(), 64u);
    for (size_t k = 0; k < re.size(); ++k) {
        float m = r.signals[0][k];
        EXPECT_NE(m, 0.0f) << k;
        EXPECT_NEAR(db[k], m, 1e-5 * m) << k;
        EXPECT_NEAR(amplitude[k], m, 1e-6 * m) << k;
    }
}
