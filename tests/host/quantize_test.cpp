// rounder~, trunc~ and scale~ in the host: quantizing at every precision a creation argument, the
// "precision" message or the right inlet can set, against the rounding and truncation worked
// out here; the linear map of both forms of scale~ with its operands as signals and as floats;
// NaN, infinities, signed zeros, denormals and the largest floats in every signal inlet; the
// creation errors of scale~; input and output sharing memory.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "harness.h"

using vlt::bits;
using vlt::Case;
using vlt::HostFloatMode;
using vlt::same_bits;
using vlt::same_nan_alike;
using namespace vlt::awkward;

namespace {

// ---------------------------------------------------------------------------------------------
// rounder~ and trunc~

// What a precision p does, read off its rule: whole numbers for p below 1 (negative, zero, a
// fraction or NaN), no change from 8 up, otherwise ceil(p) decimal digits.
struct Digits {
    enum Kind { whole, unchanged, decimal } kind;
    float multiplier = 0;
};

Digits digits_for(double p) {
    if (p >= 8) return {Digits::unchanged};
    if (!(p >= 1)) return {Digits::whole};
    return {Digits::decimal, static_cast<float>(std::pow(10.0, std::ceil(p)))};
}

// The 32-bit integer step; a value outside its range is already whole and is kept, and a NaN
// is kept too.
bool fits_int32(float y) { return y >= -2147483648.0f && y < 2147483648.0f; }
float round_half_away(float y) {
    if (!fits_int32(y)) return y;
    return y >= 0 ? static_cast<float>(static_cast<int32_t>(static_cast<double>(y) + 0.5))
                  : static_cast<float>(static_cast<int32_t>(static_cast<double>(y) - 0.5));
}
float toward_zero(float y) { return fits_int32(y) ? static_cast<float>(static_cast<int32_t>(y)) : y; }

struct QuantizeClass {
    std::string name;
    float (*whole)(float);
};
const std::vector<QuantizeClass> quantize_classes = {{"rounder~", round_half_away}, {"trunc~", toward_zero}};

// y = x * multiplier in float, made whole, times the float reciprocal (not divided by the
// multiplier). A sample whose scaled value overflows is kept.
float quantized(const QuantizeClass &q, Digits d, float x) {
    switch (d.kind) {
        case Digits::whole: return q.whole(x);
        case Digits::unchanged: return x;
        case Digits::decimal: break;
    }
    const float y = x * d.multiplier;
    if (std::isinf(y)) return x;
    return q.whole(y) * (1.0f / d.multiplier);
}

const std::vector<float> quantize_inputs = {
    3.14159f, -3.14159f, 2.5f, -2.5f, -0.5f, 0.5f, 0.49999997f, -0.49999997f, 1.4999999f, 2.9f, -2.9f,
    0.05f, -0.05f, 0.125f, 1.005f, 123.456789f, -987.654321f, 214.7f, 214.8f, -214.8f, 21.47f, 21.48f,
    -0.001f, 0.0f, -0.0f, tiny_denormal, large_negative_denormal, denormal_1e40, FLT_MIN,
    2147483520.0f, -2147483648.0f, 2147483648.0f, -2147483904.0f, 3e9f, -3e9f, 1e20f, 1e30f, -1e31f,
    3.4e30f, 1e32f, FLT_MAX, -FLT_MAX, inf, -inf, quiet_nan, nan_with_payload, negative_nan,
};

std::vector<float> quantized_block(const QuantizeClass &q, Digits d) {
    std::vector<float> out;
    for (size_t k = 0; k < 64; ++k) {
        HostFloatMode mode;
        volatile float x = k < quantize_inputs.size() ? quantize_inputs[k] : 0.0f;
        volatile float y = quantized(q, d, x);
        out.push_back(static_cast<float>(y));
    }
    return out;
}

// The input repeated in each of `blocks` blocks.
std::vector<float> repeated(const std::vector<float> &block, int blocks) {
    std::vector<float> all;
    for (int b = 0; b < blocks; ++b) {
        all.insert(all.end(), block.begin(), block.end());
        all.resize((b + 1) * 64, 0.0f);
    }
    return all;
}

// Each object run on its input alone, its first output sample against the documented one bit for
// bit; with `any_nan`, a NaN output only needs to be NaN.
struct DocumentedValue {
    std::string object;
    float input, output;
};

void expect_documented(const std::vector<DocumentedValue> &rows, bool any_nan) {
    for (auto &row : rows) {
        Case c;
        c.object = row.object;
        c.signals[0] = {row.input};
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << row.object;
        ASSERT_FALSE(r.signals[0].empty()) << row.object;
        float got = r.signals[0][0];
        if (any_nan && std::isnan(row.output)) {
            EXPECT_TRUE(std::isnan(got)) << row.object << " of " << row.input << " gave " << got;
        } else {
            EXPECT_EQ(bits(got), bits(row.output))
                << row.object << " of " << row.input << " gave " << got << ", want " << row.output;
        }
    }
}

}  // namespace

// The rounding and truncation rules themselves, at the values they are known by.
TEST(Quantize, DocumentedValues) {
    expect_documented({
        {"rounder~", 2.5f, 3}, {"rounder~", -2.5f, -3}, {"rounder~", -0.5f, -1}, {"rounder~", 0.49999997f, 0},
        {"rounder~", 1.4999999f, 1}, {"trunc~", 2.9f, 2}, {"trunc~", -2.9f, -2},
        // 314 and -314 times 0.0099999998, the float nearest 0.01.
        {"rounder~ 2", 3.14159f, 3.1399999f}, {"rounder~ 2", -3.14159f, -3.1399999f},
        {"trunc~ 2", 3.14159f, 3.1399999f}, {"trunc~ 2", -3.14159f, -3.1399999f},
        {"rounder~ 1.5", 3.14159f, 3.1399999f}, {"rounder~ 0.5", 3.5f, 4}, {"rounder~ -3", 3.5f, 4},
        {"rounder~ 8", 3.14159f, 3.14159f}, {"rounder~ 20", 3.14159f, 3.14159f},
        // Past the integer range the scaled value is already whole: nothing to round.
        {"rounder~", 3e9f, 3e9f}, {"trunc~", -3e9f, -3e9f}, {"rounder~", -2147483904.0f, -2147483904.0f},
        {"trunc~", 2147483648.0f, 2147483648.0f}, {"rounder~", inf, inf}, {"trunc~", -inf, -inf},
        // A scaled value that overflows leaves the sample as it is, rather than infinite.
        {"rounder~ 2", FLT_MAX, FLT_MAX}, {"trunc~ 7", -FLT_MAX, -FLT_MAX}, {"rounder~ 3", inf, inf},
        // NaN comes back unchanged, payload and sign included.
        {"rounder~", nan_with_payload, nan_with_payload}, {"trunc~", negative_nan, negative_nan},
        {"rounder~ 3", nan_with_payload, nan_with_payload}, {"trunc~ 4", negative_nan, negative_nan},
    }, false);
}

TEST(Quantize, CreationArgumentSetsThePrecision) {
    const std::vector<std::pair<std::string, double>> arguments = {
        {"", 0}, {"0", 0}, {"0.5", 0.5}, {"1", 1}, {"1.5", 1.5}, {"2", 2}, {"3", 3}, {"7", 7}, {"7.5", 7.5},
        {"8", 8}, {"20", 20}, {"-3", -3}, {"foo", 0}, {"3 99", 3}, {"2 foo bar", 2},
    };
    for (auto &q : quantize_classes)
        for (auto &[argument, p] : arguments) {
            Case c;
            c.object = q.name + (argument.empty() ? "" : " " + argument);
            c.signals[0] = quantize_inputs;
            auto r = vlt::run(c);
            ASSERT_EQ(r.status, 0) << c.object;
            EXPECT_TRUE(same_bits(r.signals[0], quantized_block(q, digits_for(p)))) << c.object;
            // Further arguments and symbols are ignored without a word.
            EXPECT_TRUE(r.errors.empty()) << c.object << vlt::listed(r.errors);
            EXPECT_TRUE(r.notices.empty()) << c.object << vlt::listed(r.notices);
        }
}

// "precision" to the left inlet and floats to the right one change the precision from the next
// block on; a negative precision keeps the factors of the last decimal one.
TEST(Quantize, PrecisionMessageAndRightInlet) {
    struct Step {
        std::string inlet, text;
        double p;
    };
    const std::vector<Step> steps = {
        {"0", "precision 3", 3}, {"1", "-1", -1}, {"1", "3", 3}, {"0", "precision 20", 20}, {"1", "0.5", 0.5},
        {"1", "7.5", 7.5}, {"0", "precision 1", 1}, {"1", "1e39", inf}, {"0", "precision -1e39", -inf},
        {"1", "2", 2}, {"0", "precision 0", 0},
    };
    for (auto &q : quantize_classes) {
        Case c;
        c.object = q.name;
        c.ticks = static_cast<int>(steps.size()) + 1;
        c.signals[0] = repeated(quantize_inputs, c.ticks);
        std::vector<float> expected = quantized_block(q, digits_for(0));
        for (size_t s = 0; s < steps.size(); ++s) {
            c.messages.push_back({static_cast<int>(s) + 1, steps[s].inlet, steps[s].text});
            auto block = quantized_block(q, digits_for(steps[s].p));
            expected.insert(expected.end(), block.begin(), block.end());
        }
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << q.name;
        EXPECT_TRUE(same_bits(r.signals[0], expected)) << q.name;
        EXPECT_TRUE(r.errors.empty()) << q.name << vlt::listed(r.errors);
    }
}

// A NaN precision (inf * 0, made in the patch) means whole numbers; a later precision works.
TEST(Quantize, NanPrecisionMeansWholeNumbers) {
    for (auto &q : quantize_classes) {
        Case c;
        c.object = q.name + " 3";
        c.ticks = 3;
        c.signals[0] = repeated(quantize_inputs, 3);
        // [r quant_nan] into [* 0] into the right inlet.
        c.extra = {"#X obj 10 50 r quant_nan;", "#X obj 10 70 * 0;", "#X connect 2 0 3 0;", "#X connect 3 0 1 1;"};
        c.messages = {{1, "quant_nan", "1e39"}, {2, "1", "3"}};
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << q.name;
        auto expected = quantized_block(q, digits_for(3));
        for (double p : {0.0, 3.0}) {
            auto block = quantized_block(q, digits_for(p));
            expected.insert(expected.end(), block.begin(), block.end());
        }
        EXPECT_TRUE(same_bits(r.signals[0], expected)) << q.name;
        EXPECT_TRUE(r.errors.empty()) << q.name << vlt::listed(r.errors);
    }
}

// Alone, the host hands the object its input buffer as output; with the input tapped the object
// gets a buffer of its own and the source must stay as it was.
TEST(Quantize, SharedAndSeparateMemoryGiveTheSameResult) {
    std::vector<float> played = quantize_inputs;
    played.resize(64, 0.0f);
    for (auto &q : quantize_classes)
        for (const char *argument : {"", " 2", " 8"}) {
            Case c;
            c.object = q.name + argument;
            c.signals[0] = quantize_inputs;
            const Digits d = digits_for(argument[0] ? std::atof(argument) : 0);
            const auto expected = quantized_block(q, d);
            // Below 8 digits the output differs from the input, which tells the buffers apart.
            if (d.kind != Digits::unchanged) {
                ASSERT_FALSE(same_bits(expected, played)) << c.object;
            }
            EXPECT_TRUE(vlt::same_alone_and_tapped(c, expected)) << c.object;
        }
}

// ---------------------------------------------------------------------------------------------
// scale~

namespace {

struct Ranges {
    float in_low, in_high, out_low, out_high;
};

float mapped(float x, Ranges r) {
    HostFloatMode mode;
    // Through memory, so that the compiler neither folds constant bounds (x - 0 is not x when
    // denormals read as zero) nor moves the arithmetic outside the host's mode.
    volatile float in = x, in_low = r.in_low, in_high = r.in_high, out_low = r.out_low, out_high = r.out_high;
    volatile float out = ((in - in_low) / (in_high - in_low)) * (out_high - out_low) + out_low;
    return out;
}

std::string text(float v) {
    char s[64];
    std::snprintf(s, sizeof s, "%.9g", v);
    return s;
}

const std::vector<float> awkward = {0.0f, -0.0f, denormal_1e40, -tiny_denormal, FLT_MIN, 1e-30f, 7.5f,
                                    -123.25f, FLT_MAX, -FLT_MAX, inf, -inf, quiet_nan, negative_nan};

const std::vector<float> scale_inputs = {0.0f, -0.0f, 0.25f, 0.5f, 1.0f, -1.0f, 2.0f, 3.0f, 1e-30f, 1e30f,
                                         denormal_1e40, FLT_MAX, -FLT_MAX, inf, -inf, quiet_nan, 123.456f};

std::vector<float> mapped_block(Ranges ranges, size_t length = 64) {
    std::vector<float> out;
    for (size_t k = 0; k < length; ++k) out.push_back(mapped(k < scale_inputs.size() ? scale_inputs[k] : 0.0f, ranges));
    return out;
}

}  // namespace

TEST(Scale, DocumentedValues) {
    expect_documented({
        {"scale~ 0 1 0 100", 0.5f, 50}, {"scale~ 0 1 0 100", 2, 200}, {"scale~ 0 1 0 100", -1, -100},
        {"scale~ 0 1 1 0", 0.25f, 0.75f}, {"scale~ 5", 3, 0.5f}, {"scale~ foo", 0.3f, 0.3f},
        {"scale~ 0 1 0 1 7", 0.3f, 0.3f}, {"scale~ -1 1 0 10", 0, 5}, {"scale~ 10 0 0 1", 2.5f, 0.75f},
        // Equal input bounds divide by zero and nothing guards it.
        {"scale~ 2 2 0 1", 3, inf}, {"scale~ 2 2 0 1", 1, -inf}, {"scale~ 2 2 0 1", 2, quiet_nan},
    }, true);
}

TEST(Scale, CreationArgumentsAndTheirErrors) {
    struct Row {
        std::string arguments;
        Ranges ranges;
        std::vector<std::string> errors;
    };
    const std::string invalid = "error: scale~: invalid argument ";
    const std::vector<Row> rows = {
        {"1", {1, 1, 0, 1}, {}},
        {"-2 6", {-2, 6, 0, 1}, {}},
        {"-2 6 100", {-2, 6, 100, 1}, {}},
        {"-2 6 100 300", {-2, 6, 100, 300}, {}},
        {"foo", {0, 1, 0, 1}, {invalid + "1 type"}},
        {"0 bar 2 baz", {0, 1, 2, 1}, {invalid + "2 type", invalid + "4 type"}},
        {"0 1 0 1 7", {0, 1, 0, 1}, {"error: scale~: extra arguments ignored"}},
        {"-2 6 100 300 7 8", {-2, 6, 100, 300}, {"error: scale~: extra arguments ignored"}},
        {"a b c d e", {0, 1, 0, 1},
         {invalid + "1 type", invalid + "2 type", invalid + "3 type", invalid + "4 type",
          "error: scale~: extra arguments ignored"}},
    };
    for (auto &row : rows) {
        Case c;
        c.object = "scale~ " + row.arguments;
        c.signals[0] = scale_inputs;
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << c.object;
        EXPECT_TRUE(same_nan_alike(r.signals[0], mapped_block(row.ranges))) << c.object;
        EXPECT_EQ(r.errors, row.errors) << c.object;
        EXPECT_TRUE(r.notices.empty()) << c.object << vlt::listed(r.notices);
    }
}

// Each row sets the four float inlets of the argument form before a block; the values apply
// from that block on, with awkward ones among them.
TEST(Scale, ArgumentFormFloatInletsApplyFromTheNextBlock) {
    const std::vector<Ranges> rows = {
        {-1, 3, 10, -10}, {0, 0.001f, 0, 1000}, {4, 2, -0.0f, 0}, {0, FLT_MAX, -FLT_MAX, FLT_MAX},
        {-FLT_MAX, FLT_MAX, 0, 1}, {0, inf, 0, 1}, {-inf, 0, 0, 1}, {0, 1, inf, 0}, {5, 5, 1, 2},
    };
    Case c;
    c.object = "scale~ 0 1 0 1";
    c.ticks = static_cast<int>(rows.size()) + 1;
    c.signals[0] = repeated(scale_inputs, c.ticks);
    auto expected = mapped_block({0, 1, 0, 1});
    for (size_t i = 0; i < rows.size(); ++i) {
        const int tick = static_cast<int>(i) + 1;
        const Ranges &g = rows[i];
        // Infinities go out as text that parses to them.
        auto as_text = [](float v) { return std::isinf(v) ? (v > 0 ? "1e39" : "-1e39") : text(v); };
        const std::pair<const char *, float> inlets[] = {{"1", g.in_low}, {"2", g.in_high}, {"3", g.out_low}, {"4", g.out_high}};
        for (auto [inlet, value] : inlets) c.messages.push_back({tick, inlet, as_text(value)});
        auto block = mapped_block(g);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    auto r = vlt::run(c);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(same_nan_alike(r.signals[0], expected));
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
}

namespace {

// Rows for the signal form: an ordinary row, then every awkward value in each of the five
// inlets in turn with the others ordinary, then equal input bounds.
struct SignalRows {
    std::vector<float> inlet[5];
    std::vector<float> expected;
    SignalRows() {
        const float ordinary[5] = {0.3f, -1, 2, 10, -5};
        add(ordinary);
        for (int i = 0; i < 5; ++i)
            for (float v : awkward) {
                float row[5];
                std::copy(ordinary, ordinary + 5, row);
                row[i] = v;
                add(row);
            }
        for (float x : {3.0f, 1.0f, 2.0f}) {
            const float equal[5] = {x, 2, 2, 0, 1};
            add(equal);
        }
    }
    void add(const float *row) {
        for (int i = 0; i < 5; ++i) inlet[i].push_back(row[i]);
        expected.push_back(mapped(row[0], {row[1], row[2], row[3], row[4]}));
    }
    // Expected outputs over whole blocks; the inputs are zeros past the rows, giving 0/0.
    std::vector<float> expected_blocks(int ticks) const {
        auto all = expected;
        all.resize(ticks * 64, mapped(0, {0, 0, 0, 0}));
        return all;
    }
    int ticks() const { return static_cast<int>((expected.size() + 63) / 64); }
};

}  // namespace

TEST(Scale, SignalFormOperandsAsSignals) {
    SignalRows rows;
    ASSERT_EQ(rows.expected[rows.expected.size() - 3], inf);
    ASSERT_EQ(rows.expected[rows.expected.size() - 2], -inf);
    ASSERT_TRUE(std::isnan(rows.expected.back()));
    Case c;
    c.object = "scale~";
    c.ticks = rows.ticks();
    for (int i = 0; i < 5; ++i) c.signals[i] = rows.inlet[i];
    auto r = vlt::run(c);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(same_nan_alike(r.signals[0], rows.expected_blocks(c.ticks)));
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    EXPECT_TRUE(r.notices.empty()) << vlt::listed(r.notices);
}

// With nothing connected every inlet holds 0 and every sample is 0/0; floats sent to the signal
// inlets (the main one included) are constants from that block on.
TEST(Scale, SignalFormOperandsAsFloats) {
    Case c;
    c.object = "scale~";
    c.ticks = 4;
    c.messages = {{1, "1", "-2"}, {1, "2", "6"}, {1, "3", "100"}, {1, "4", "300"}, {2, "0", "0.5"}, {3, "3", "-100"}};
    auto r = vlt::run(c);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.signals[0].size(), 4u * 64);
    std::vector<float> expected(64, mapped(0, {0, 0, 0, 0}));
    ASSERT_TRUE(std::isnan(expected[0]));
    const std::pair<float, Ranges> blocks[] = {{0.0f, {-2, 6, 100, 300}}, {0.5f, {-2, 6, 100, 300}}, {0.5f, {-2, 6, -100, 300}}};
    for (auto [x, ranges] : blocks) expected.resize(expected.size() + 64, mapped(x, ranges));
    EXPECT_EQ(expected[64], 150.0f);  // (0 + 2) / 8 * 200 + 100
    EXPECT_TRUE(same_nan_alike(r.signals[0], expected));
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
}

// The output may be given the buffer of any of the five inputs: one source feeding the main
// inlet and one other, alone (the host reuses what no later object reads) or with every source
// tapped.
TEST(Scale, SharedAndSeparateMemoryGiveTheSameResult) {
    SignalRows rows;
    const int ticks = rows.ticks();
    for (int shared = 0; shared < 5; ++shared) {
        // With inlet `shared` fed from the main source, each row's operand there is x.
        std::vector<float> expected;
        for (size_t k = 0; k < size_t(ticks) * 64; ++k) {
            auto at = [&](int i) { return k < rows.inlet[i].size() ? rows.inlet[i][k] : 0.0f; };
            float operand[5] = {at(0), at(1), at(2), at(3), at(4)};
            operand[shared] = operand[0];
            expected.push_back(mapped(operand[0], {operand[1], operand[2], operand[3], operand[4]}));
        }
        Case c;
        c.object = "scale~";
        c.ticks = ticks;
        for (int i = 0; i < 5; ++i)
            if (i == 0 || i != shared) c.signals[i] = rows.inlet[i];
        if (shared) c.same_source[shared] = 0;
        for (auto &[inlet, samples] : c.signals) {
            auto played = samples;
            played.resize(expected.size(), 0.0f);
            ASSERT_FALSE(same_nan_alike(expected, played))
                << "inlet " << inlet << ": the output must tell the buffers apart";
        }
        EXPECT_TRUE(vlt::same_alone_and_tapped(c, expected, same_nan_alike)) << "inlet " << shared << " shared";
    }
}
