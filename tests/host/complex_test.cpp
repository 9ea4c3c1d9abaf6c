// The six complex arithmetic classes in the host: both forms of the four twins and the two
// one-operand classes against their steps evaluated here at their own precisions, over every
// pairing of awkward complex values, with shared and separate memory; creation arguments and the
// surplus notice; floats into every inlet; the documented values.
#include <cfloat>
#include <cmath>
#include <functional>

#include "conversion_support.h"

using spectral::every_outlet_alone_and_tapped;
using spectral::same_bits_any_nan;
using vlt::bits;
using vlt::Case;
using vlt::HostFloatMode;
using namespace vlt::awkward;

namespace {

// A complex value in single precision. Both parts stay float so that each step of the models below
// rounds where a float step does, unless it is widened to double on purpose.
struct C {
    float re, im;
};

// Scales by the ratio of the divisor's smaller part to its larger one, so |b|^2 is never formed
// and can't overflow. For (3, 4) / (1, 2) the second branch runs: r = 0.5, d = 2.5, result (2.2,
// -0.4). A zero divisor takes the first branch, where r = 0 / 0 makes both parts NaN. A NaN in b
// fails the comparison and takes the second.
C divide(C a, C b) {
    if (std::fabs(b.re) >= std::fabs(b.im)) {
        const float r = b.im / b.re, d = b.im * r + b.re;
        return {(a.im * r + a.re) / d, (a.im - a.re * r) / d};
    }
    const float r = b.re / b.im, d = b.re * r + b.im;
    return {(a.re * r + a.im) / d, (a.im * r - a.re) / d};
}
// Infinities pass through unchanged; only NaN is replaced.
float nan_to_zero(float v) { return std::isnan(v) ? 0.0f : v; }

float modulus(C z) {
    // Leaving early on a zero part returns the other part's magnitude exactly and keeps 0 / 0 out
    // of the ratio below when both are zero.
    if (z.re == 0) return std::fabs(z.im);
    if (z.im == 0) return std::fabs(z.re);
    const bool real_larger = std::fabs(z.re) > std::fabs(z.im);
    const float t = real_larger ? z.im / z.re : z.re / z.im;
    // Squared in float, while the sum, the root and the product that follow are in double and
    // rounded once at the end. For (3, 4): t = 0.75, t2 = 0.5625, root 1.25, result 4 * 1.25 = 5.
    const float t2 = t * t;
    return static_cast<float>(static_cast<double>(std::fabs(real_larger ? z.re : z.im)) * std::sqrt(1.0 + t2));
}

// First finds w, the magnitude of the root's larger part, then gets the other part as y / (2w),
// which avoids subtracting nearly equal numbers. For (-3, 4): t = 0.75, w = 2 * sqrt((0.75 + 1.25)
// * 0.5) = 2, and as x is negative w becomes the imaginary part, giving (1, 2).
C square_root(C z) {
    const float x = z.re, y = z.im;
    // Zeros of either sign give positive zeros; without this exit t would be 0 / 0.
    if (x == 0 && y == 0) return {0, 0};
    float w;
    if (std::fabs(x) >= std::fabs(y)) {
        const float t = y / x, t2 = t * t;
        w = static_cast<float>(std::sqrt(static_cast<double>(std::fabs(x))) * std::sqrt((1.0 + std::sqrt(1.0 + t2)) * 0.5));
    } else {
        const float t = std::fabs(x) / std::fabs(y), t2 = t * t;
        w = static_cast<float>(std::sqrt(static_cast<double>(std::fabs(y))) *
                               std::sqrt((static_cast<double>(t) + std::sqrt(1.0 + t2)) * 0.5));
    }
    if (x >= 0) return {w, static_cast<float>(static_cast<double>(y) / (2.0 * w))};
    // The imaginary part takes the sign of y so that the real part isn't negative. Negative zero
    // counts as y >= 0, so (-4, -0) gives v = 2 and a real part of -0.
    const float v = y >= 0 ? w : -w;
    return {static_cast<float>(static_cast<double>(y) / (2.0 * v)), v};
}

struct Twin {
    std::string name;
    // An empty argument_form means that both forms share the arithmetic of signal_form; callers
    // must test it before calling.
    std::function<C(C, C)> signal_form, argument_form;
};

const std::vector<Twin> &twins() {
    static const std::vector<Twin> all = {
        {"cmplxadd~", [](C a, C b) { return C{a.re + b.re, a.im + b.im}; }, nullptr},
        {"cmplxsub~", [](C a, C b) { return C{a.re - b.re, a.im - b.im}; }, nullptr},
        {"cmplxmult~", [](C a, C b) { return C{a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im}; }, nullptr},
        {"cmplxdiv~",
         [](C a, C b) {
             // Division is the one twin whose forms differ: with signals a NaN part becomes 0,
             // each part on its own, while the argument form keeps it. An infinite quotient
             // survives in both.
             C q = divide(a, b);
             return C{nan_to_zero(q.re), nan_to_zero(q.im)};
         },
         divide},
    };
    return all;
}

const std::vector<float> components = {0.0f, -0.0f, 1.0f, -2.5f, 3.0f, 4.0f, 1e30f, -1e-30f,
                                       FLT_MAX, -FLT_MAX, inf, -inf, quiet_nan, denormal_1e40};

// The 14 components give 14 * 14 = 196 values, with the imaginary part varying fastest.
std::vector<C> awkward_values() {
    std::vector<C> values;
    for (float re : components)
        for (float im : components) values.push_back({re, im});
    return values;
}

// Outlets 0 and 1 from a function of the values, with zeros after them up to whole blocks.
std::map<int, std::vector<float>> outputs_of(const std::function<C(size_t)> &f, size_t length) {
    // Stays in scope through the loop, so every call of f is evaluated under it.
    HostFloatMode mode;
    std::map<int, std::vector<float>> out;
    for (size_t i = 0; i < length; ++i) {
        C v = f(i);
        out[0].push_back(v.re);
        out[1].push_back(v.im);
    }
    return out;
}

// Rounds up to a multiple of the 64-sample block: 196 becomes 256, and 64 stays 64.
size_t whole_blocks(size_t n) { return (n + 63) / 64 * 64; }

}  // namespace

TEST(ComplexObjects, SignalFormsOverEveryPairingOfAwkwardValues) {
    auto values = awkward_values();
    std::vector<C> a, b;
    // The second operand takes every third value, 66 of them, which makes 196 * 66 = 12936 pairs.
    // Because 3 doesn't divide 14, each component still turns up in both parts of b.
    for (auto &x : values)
        for (size_t j = 0; j < values.size(); j += 3) a.push_back(x), b.push_back(values[j]);
    const size_t length = whole_blocks(a.size());
    // The last block reaches past the lists, so indices beyond their end read as zero.
    auto at = [&](const std::vector<C> &v, size_t i) { return i < v.size() ? v[i] : C{0, 0}; };
    for (auto &twin : twins()) {
        Case c;
        c.object = twin.name;
        c.outlets = "ss";
        c.ticks = static_cast<int>(length / 64);
        for (auto &v : a) c.signals[0].push_back(v.re), c.signals[1].push_back(v.im);
        for (auto &v : b) c.signals[2].push_back(v.re), c.signals[3].push_back(v.im);
        auto expected = outputs_of([&](size_t i) { return twin.signal_form(at(a, i), at(b, i)); }, length);
        EXPECT_TRUE(every_outlet_alone_and_tapped(c, expected)) << twin.name;
    }
}

TEST(ComplexObjects, ArgumentFormsAgainstEachConstant) {
    struct Arguments {
        std::string text;
        C constant;
        bool surplus;
    };
    // A missing second argument is 0 and a symbol reads as 0 but keeps its place, so "foo 2" is
    // (0, 2). Anything after the second argument is surplus.
    const std::vector<Arguments> table = {
        {"2", {2, 0}, false},      {"0 1", {0, 1}, false},          {"0 0", {0, 0}, false},
        {"1 2 3", {1, 2}, true},   {"5", {5, 0}, false},            {"foo 2", {0, 2}, false},
        {"-0 -0", {-0.0f, -0.0f}, false}, {"3 -3", {3, -3}, false}, {"1e+30 4 bar baz", {1e30f, 4}, true},
        {"-2.5 1e-30", {-2.5f, 1e-30f}, false},
    };
    auto a = awkward_values();
    const size_t length = whole_blocks(a.size());
    for (auto &twin : twins())
        for (auto &arguments : table) {
            Case c;
            c.object = twin.name + " " + arguments.text;
            c.outlets = "ss";
            c.ticks = static_cast<int>(length / 64);
            for (auto &v : a) c.signals[0].push_back(v.re), c.signals[1].push_back(v.im);
            auto &rule = twin.argument_form ? twin.argument_form : twin.signal_form;
            auto expected = outputs_of(
                [&](size_t i) { return rule(i < a.size() ? a[i] : C{0, 0}, arguments.constant); }, length);
            std::vector<std::string> notices;
            // One notice is expected however many arguments are left over, as with "bar baz".
            if (arguments.surplus) notices.push_back(twin.name + ": extra arguments ignored");
            EXPECT_TRUE(every_outlet_alone_and_tapped(c, expected, same_bits_any_nan, notices)) << c.object;
        }
}

TEST(ComplexObjects, AbsoluteValueAndSquareRoot) {
    auto z = awkward_values();
    const size_t length = whole_blocks(z.size());
    // The leading space lets the text be appended to the class name. Results must be the same with
    // and without arguments.
    for (std::string arguments : {"", " 1 2 foo"}) {
        Case c;
        c.ticks = static_cast<int>(length / 64);
        for (auto &v : z) c.signals[0].push_back(v.re), c.signals[1].push_back(v.im);
        auto at = [&](size_t i) { return i < z.size() ? z[i] : C{0, 0}; };

        c.object = "cmplxabs~" + arguments;
        auto moduli = outputs_of([&](size_t i) { return C{modulus(at(i)), 0}; }, length);
        // outputs_of fills two outlets, but this class has one, so the placeholder zeros are
        // dropped.
        moduli.erase(1);
        EXPECT_TRUE(every_outlet_alone_and_tapped(c, moduli)) << c.object;

        c.object = "cmplxsqrt~" + arguments;
        // The same case is reused with its signals and ticks, so this must come after the
        // one-outlet run.
        c.outlets = "ss";
        EXPECT_TRUE(every_outlet_alone_and_tapped(c, outputs_of([&](size_t i) { return square_root(at(i)); }, length)))
            << c.object;
    }
}

// Every inlet unconnected: each float sets its operand from the next block on; in the argument
// form the two right inlets set the constant.
TEST(ComplexObjects, FloatsIntoEveryInletApplyFromTheNextBlock) {
    // One value for each inlet, sent in inlet order, one per block.
    const std::vector<float> steps = {3, -2, 0.5f, 4};
    for (auto &twin : twins())
        for (bool argument_form : {false, true}) {
            Case c;
            c.object = twin.name + (argument_form ? " 7 1" : "");
            c.outlets = "ss";
            c.ticks = 5;
            // Carries over from block to block, so each float adds to the earlier ones. For
            // "cmplxadd~ 7 1" the blocks are (7, 1), (10, 1), (10, -1), (3.5, -1) and (3.5, 2).
            float operand[4] = {0, 0, argument_form ? 7.0f : 0.0f, argument_form ? 1.0f : 0.0f};
            std::map<int, std::vector<float>> expected;
            // In the signal form of division the divisor is still zero in blocks 0 to 2, where the
            // expected output is therefore 0.
            auto &rule = argument_form && twin.argument_form ? twin.argument_form : twin.signal_form;
            for (int block = 0; block < 5; ++block) {
                // Block 0 gets no message and checks the starting operands. After that, the
                // message at tick b and its new operand both belong to block b.
                if (block > 0) {
                    operand[block - 1] = steps[block - 1];
                    c.messages.push_back({block, std::to_string(block - 1), std::to_string(steps[block - 1])});
                }
                HostFloatMode mode;
                C v = rule({operand[0], operand[1]}, {operand[2], operand[3]});
                expected[0].insert(expected[0].end(), 64, v.re);
                expected[1].insert(expected[1].end(), 64, v.im);
            }
            auto r = vlt::run(c);
            ASSERT_EQ(r.status, 0) << c.object;
            EXPECT_TRUE(r.errors.empty() && r.notices.empty()) << c.object << vlt::listed(r.errors);
            for (int o : {0, 1}) EXPECT_TRUE(same_bits_any_nan(r.signals[o], expected[o])) << c.object << " outlet " << o;
        }
}

// The documented values, with their own numbers.
TEST(ComplexObjects, DocumentedValues) {
    struct Example {
        std::string object;
        std::vector<float> inputs;  // one value per inlet given a signal
        float re, im;               // NaN: any NaN
    };
    const float nan = quiet_nan;
    const std::vector<Example> examples = {
        {"cmplxdiv~", {1, 1, 0, 0}, 0, 0},
        {"cmplxdiv~ 0 0", {1, 1}, nan, nan},
        {"cmplxdiv~ 0 0", {0, 0}, nan, nan},
        {"cmplxdiv~ 2", {3, -5}, 1.5f, -2.5f},
        {"cmplxdiv~", {2, 0, 1, 1}, 1, -1},  // |b.re| = |b.im|: r = b.im / b.re = 1
        {"cmplxmult~ 0 1", {3, 4}, -4, 3},
        {"cmplxadd~ 1 2 3", {1, 1}, 2, 3},
        {"cmplxsub~ 5", {1, 2}, -4, 2},
        {"cmplxabs~", {3, 4}, 5, 0},
        {"cmplxabs~", {0, -2}, 2, 0},
        {"cmplxabs~", {-7, 0}, 7, 0},
        {"cmplxabs~", {2e38f, 2e38f}, 2.828427e38f, 0},
        {"cmplxsqrt~", {3, 4}, 2, 1},
        {"cmplxsqrt~", {3, -4}, 2, -1},
        {"cmplxsqrt~", {-3, 4}, 1, 2},
        {"cmplxsqrt~", {-4, 0}, 0, 2},
        {"cmplxsqrt~", {-4, -0.0f}, -0.0f, 2},
        {"cmplxsqrt~", {0, 0}, 0, 0},
        {"cmplxsqrt~", {0, 2}, 1, 1},
        {"cmplxsqrt~", {0, -2}, 1, -1},
    };
    for (auto &e : examples) {
        Case c;
        c.object = e.object;
        // True when the object text begins with the class name, whatever follows it.
        const bool one_outlet = e.object.rfind("cmplxabs~", 0) == 0;
        c.outlets = one_outlet ? "s" : "ss";
        // One sample per inlet is enough, since only the first output sample is compared.
        for (size_t i = 0; i < e.inputs.size(); ++i) c.signals[static_cast<int>(i)] = {e.inputs[i]};
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << e.object;
        // Notices aren't checked here: "cmplxadd~ 1 2 3" has a surplus argument.
        EXPECT_TRUE(r.errors.empty()) << e.object;
        // Guards the read of sample 0 below.
        ASSERT_FALSE(r.signals[0].empty()) << e.object;
        for (int o = 0; o < (one_outlet ? 1 : 2); ++o) {
            const float want = o ? e.im : e.re, got = r.signals[o][0];
            // NaN needs its own test because it has many bit patterns. The rest are compared as
            // bits, which tells -0 from 0, as the root of (-4, -0) requires.
            if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << e.object << " outlet " << o << ": " << got;
            else EXPECT_EQ(bits(got), bits(want)) << e.object << " outlet " << o << ": " << got << " for " << want;
        }
    }
}
