// The thirteen per-sample conversions in the host: each class against its formula, evaluated
// here at its own precisions, over ordinary and awkward inputs; shared and separate input and
// output memory; the main-inlet float.
#include <cfloat>
#include <cmath>
#include <functional>

#include "harness.h"

using vlt::bits;
using vlt::Case;
using vlt::from_bits;
using vlt::HostFloatMode;
using vlt::same_bits;
using namespace vlt::awkward;

namespace {

// Inputs every class sees, besides its documented ones.
const std::vector<float> awkward_inputs = {
    0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -3.0f, 0.9f, -0.9f, 10.0f, 180.0f, -90.0f,
    0.25f, 7.0f, 4.0f, -4.0f, 3.14159274f, -3.14159274f, 6.28318548f, 1e20f, -1e-20f, 1e30f,
    12345.678f, -0.001f, 770.0f, 771.0f, -800.0f, 1e-39f, denormal_1e40, -denormal_1e40,
    tiny_denormal, large_negative_denormal, FLT_MIN, -FLT_MIN, FLT_MAX, -FLT_MAX, inf, -inf,
    quiet_nan, nan_with_payload, negative_nan,
};

float infinity_to_max(float v) {
    if (v == inf) return FLT_MAX;
    if (v == -inf) return -FLT_MAX;
    return v;
}
float scrub(float v) { return std::isnan(v) ? 0.0f : infinity_to_max(v); }

float flip_sign_bit(float v) { return from_bits(bits(v) ^ 0x80000000u); }

std::function<float(float)> times_in_double(double factor) {
    return [factor](float x) { return static_cast<float>(static_cast<double>(x) * factor); };
}

float wrap_phase(float x) {
    const double pi = 3.141592653589793;
    const float period = from_bits(0x40C90FDB);
    if (x > 0) return static_cast<float>(static_cast<double>(std::fmod(static_cast<float>(x + pi), period)) - pi);
    return static_cast<float>(static_cast<double>(std::fmod(static_cast<float>(x - pi), period)) + pi);
}

float cubic_clip(float x) {
    if (x < -1) return -1;
    if (x > 1) return 1;
    float cube = x * (x * x);
    return static_cast<float>(static_cast<double>(x) * 3 * 0.5 - static_cast<double>(cube) * 0.5);
}

struct Documented {
    float input, output;
    double tolerance = 0;  // 0: the same bits; NaN outputs only need to be NaN
};

struct MapClass {
    std::string name;
    std::function<float(float)> formula;
    std::vector<Documented> documented;
};

const std::vector<MapClass> &map_classes() {
    static const std::vector<MapClass> classes = {
        {"amptodb~",
         [](float x) { return infinity_to_max(static_cast<float>(20 * std::log10(static_cast<double>(x)))); },
         // A denormal reads as zero in the host.
         {{1, 0}, {10, 20}, {0.5f, -6.0206f, 1e-4}, {0, -FLT_MAX}, {-0.0f, -FLT_MAX}, {-1, quiet_nan},
          {quiet_nan, quiet_nan}, {inf, FLT_MAX}, {denormal_1e40, -FLT_MAX}}},
        {"dbtoamp~",
         [](float x) { return infinity_to_max(static_cast<float>(std::pow(10.0, static_cast<double>(x) / 20))); },
         // The exact result of -800 dB is the denormal 9.99995e-41; the host flushes it to +0.
         {{0, 1}, {20, 10}, {-20, 0.1f}, {770, 3.1622777e38f, 1e-7 * 3.1622777e38}, {771, FLT_MAX},
          {-800, 0}, {inf, FLT_MAX}, {-inf, 0}, {quiet_nan, quiet_nan}}},
        {"degtorad~", times_in_double(0.017453292519943295), {{180, 3.1415927f}, {inf, inf}, {-inf, -inf}}},
        {"degtoturn~", times_in_double(0.002777777777777778), {{90, 0.25f}, {-inf, -inf}}},
        {"radtodeg~", times_in_double(57.29577951308232), {{inf, inf}, {-inf, -inf}}},
        {"radtoturn~", times_in_double(0.15915494309189535), {{1, 0.15915494f, 1e-8}, {-inf, -inf}}},
        {"turntodeg~", [](float x) { return x * 360.0f; }, {{0.5f, 180}, {1e37f, inf}, {-1e37f, -inf}}},
        {"turntorad~", times_in_double(6.283185307179586), {{0.25f, 1.5707964f}, {inf, inf}}},
        {"recip~", [](float x) { return scrub(1.0f / x); },
         // 1/FLT_MAX is a denormal, which the host flushes to +0.
         {{4, 0.25f}, {0, FLT_MAX}, {-0.0f, -FLT_MAX}, {1e-39f, FLT_MAX}, {quiet_nan, 0}, {inf, 0},
          {-inf, -0.0f}, {FLT_MAX, 0}}},
        {"neg~", flip_sign_bit,
         {{0, -0.0f}, {-0.0f, 0}, {-2, 2}, {inf, -inf}, {-inf, inf}, {nan_with_payload, from_bits(0xFFC12345)},
          {denormal_1e40, -denormal_1e40}, {FLT_MAX, -FLT_MAX}}},
        {"piwrap~", wrap_phase,
         {{0, -8.742278e-08f, 1e-14}, {1, 0.9999998f, 1e-7}, {4, -2.2831857f, 1e-7}, {-4, 2.2831857f, 1e-7},
          {7, 0.7168148f, 1e-7}, {10, -2.5663707f, 1e-7}, {3.14159274f, -3.1415927f, 1e-7},
          {-3.14159274f, 3.1415927f, 1e-7}, {inf, quiet_nan}, {-inf, quiet_nan}, {quiet_nan, quiet_nan}}},
        {"bitsafe~", scrub,
         {{inf, FLT_MAX}, {-inf, -FLT_MAX}, {quiet_nan, 0}, {negative_nan, 0}, {denormal_1e40, denormal_1e40},
          {large_negative_denormal, large_negative_denormal}, {-0.0f, -0.0f}, {FLT_MAX, FLT_MAX}}},
        {"softclip~", cubic_clip,
         {{0.5f, 0.6875f}, {0.9f, 0.9855f, 1e-7}, {1, 1}, {2, 1}, {-3, -1}, {0, 0}, {inf, 1}, {-inf, -1},
          {quiet_nan, quiet_nan}, {-1, -1}, {FLT_MAX, 1}}},
    };
    return classes;
}

// The awkward and documented inputs, then a block of steps through [-1.2, 1.2] and a block of
// magnitudes from 1e-6 to 1e6 of both signs, where a float step taken in place of a double one
// would show in the last bit.
std::vector<float> inputs_of(const MapClass &m) {
    std::vector<float> inputs = awkward_inputs;
    for (auto &d : m.documented) inputs.push_back(d.input);
    inputs.resize(64, 0.0f);
    for (int k = 0; k < 64; ++k) inputs.push_back(static_cast<float>(-1.2 + k * (2.4 / 63)));
    for (int k = 0; k < 64; ++k) inputs.push_back(static_cast<float>((k % 2 ? -1 : 1) * std::pow(10.0, -6 + k * (12.0 / 63))));
    return inputs;
}

// What the class gives for `inputs` followed by zeros, `length` samples in all.
std::vector<float> expected_outputs(const MapClass &m, const std::vector<float> &inputs, size_t length) {
    HostFloatMode mode;
    std::vector<float> expected;
    for (size_t k = 0; k < length; ++k) expected.push_back(m.formula(k < inputs.size() ? inputs[k] : 0.0f));
    return expected;
}

}  // namespace

TEST(SampleMaps, EveryClassFollowsItsFormulaBitForBit) {
    for (auto &m : map_classes()) {
        Case c;
        c.object = m.name;
        c.signals[0] = inputs_of(m);
        ASSERT_EQ(c.signals[0].size(), 3 * 64u) << m.name << ": the awkward and documented inputs fill one block";
        c.ticks = 3;
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << m.name;
        EXPECT_TRUE(same_bits(r.signals[0], expected_outputs(m, c.signals[0], 3 * 64))) << m.name;
        EXPECT_TRUE(r.errors.empty()) << m.name << ": " << r.errors.front();
        EXPECT_TRUE(r.notices.empty()) << m.name << ": " << r.notices.front();
    }
}

TEST(SampleMaps, DocumentedValues) {
    for (auto &m : map_classes()) {
        Case c;
        c.object = m.name;
        for (auto &d : m.documented) c.signals[0].push_back(d.input);
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << m.name;
        ASSERT_GE(r.signals[0].size(), m.documented.size()) << m.name;
        for (size_t k = 0; k < m.documented.size(); ++k) {
            float got = r.signals[0][k];
            auto &d = m.documented[k];
            if (std::isnan(d.output)) EXPECT_TRUE(std::isnan(got)) << m.name << " of " << d.input << " gave " << got;
            else if (d.tolerance > 0) EXPECT_NEAR(got, d.output, d.tolerance) << m.name << " of " << d.input;
            else EXPECT_EQ(bits(got), bits(d.output)) << m.name << " of " << d.input << " gave " << got;
        }
    }
}

// Alone, the host gives the object its input buffer as output; with the input tapped it must
// give it a buffer of its own, and the source must stay as it was.
TEST(SampleMaps, SharedAndSeparateMemoryGiveTheSameResult) {
    for (auto &m : map_classes()) {
        Case c;
        c.object = m.name;
        c.signals[0] = inputs_of(m);
        c.ticks = 3;
        auto expected = expected_outputs(m, c.signals[0], 3 * 64);
        ASSERT_FALSE(same_bits(expected, c.signals[0])) << m.name << ": the output must tell the buffers apart";
        EXPECT_TRUE(vlt::same_alone_and_tapped(c, expected)) << m.name;
    }
}

TEST(SampleMaps, FloatToTheUnconnectedInletIsAConstantFromTheNextBlock) {
    for (auto &m : map_classes()) {
        HostFloatMode mode;
        float before = m.formula(0), after = m.formula(0.5f);
        ASSERT_NE(bits(before), bits(after)) << m.name << ": the fixture must tell the two apart";
        Case c;
        c.object = m.name;
        c.ticks = 3;
        c.messages = {{1, "0", "0.5"}};
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << m.name;
        std::vector<float> expected(64, before);
        expected.resize(3 * 64, after);
        EXPECT_TRUE(same_bits(r.signals[0], expected)) << m.name;
        EXPECT_TRUE(r.errors.empty()) << m.name;
    }
}
