// The twelve logic, comparison and remainder operators in the host: every rule against NaN,
// signed zeros, infinities, denormals and ordinary values in both forms of its twin; floats
// arriving between ticks; creation arguments and their notices; one signal in both inlets.
#include <cfloat>
#include <cmath>
#include <functional>
#include <sstream>

#include "harness.h"

using vlt::bits;
using vlt::Case;
using vlt::HostFloatMode;
using vlt::same_bits;
using namespace vlt::awkward;

namespace {

const std::vector<float> operands = {quiet_nan, negative_nan, inf, -inf, 0.0f, -0.0f, 1.0f, -2.5f, 3.0f,
                                     0.5f, 7.0f, FLT_MAX, -FLT_MAX, denormal_1e40};

// Under the host's mode (HostFloatMode) a denormal reads as zero: it is false and equals 0.
bool truth(float v) { return v != 0; }
float one_if(bool b) { return b ? 1.0f : 0.0f; }
using Rule = std::function<float(float, float)>;

struct OperatorClass {
    std::string name;
    Rule rule;
    // For the floats-between-ticks fixture: the right operand at block 0 and the floats, as
    // (inlet, value), that arrive before blocks 1, 2, ...; each one changes the output.
    float start;
    std::vector<std::pair<int, float>> steps;
};

const std::vector<OperatorClass> &operator_classes() {
    static const std::vector<OperatorClass> classes = {
        {"!&&~", [](float a, float b) { return one_if(!(truth(a) && truth(b))); }, 1, {{0, 2}, {1, 0}}},
        {"!=~", [](float a, float b) { return one_if(a != b); }, 0, {{1, 1}, {0, 1}}},
        {"!||~", [](float a, float b) { return one_if(!truth(a) && !truth(b)); }, 0, {{1, 3}, {1, 0}, {0, 2}}},
        {"%~",
         [](float a, float b) {
             float r = std::fmod(a, b);
             return std::isnan(r) ? 0.0f : r;
         },
         3, {{0, 7}, {1, 4}}},
        {"&&~", [](float a, float b) { return one_if(truth(a) && truth(b)); }, 1, {{0, 2}, {1, 0}}},
        {"<=~", [](float a, float b) { return one_if(a <= b); }, 1, {{0, 2}, {1, 2}}},
        {"<~", [](float a, float b) { return one_if(a < b); }, 1, {{0, 2}, {1, 3}}},
        {"==~", [](float a, float b) { return one_if(a == b); }, 0, {{0, 2}, {1, 2}}},
        {">=~", [](float a, float b) { return one_if(a >= b); }, 0, {{0, -1}, {1, -1}}},
        {">~", [](float a, float b) { return one_if(a > b); }, -1, {{0, -2}, {1, -3}}},
        {"||~", [](float a, float b) { return one_if(truth(a) || truth(b)); }, 0, {{1, 3}, {1, 0}, {0, 2}}},
    };
    return classes;
}

std::string text(float v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// rule(left[k], right[k]) over `length` samples, both inputs followed by zeros.
std::vector<float> apply(const Rule &rule, const std::vector<float> &left, const std::vector<float> &right,
                         size_t length) {
    HostFloatMode mode;
    std::vector<float> out;
    for (size_t k = 0; k < length; ++k)
        out.push_back(rule(k < left.size() ? left[k] : 0.0f, k < right.size() ? right[k] : 0.0f));
    return out;
}

std::vector<float> constant(float v, size_t length) { return std::vector<float>(length, v); }

std::string surplus_notice(const std::string &name) {
    // %~ prints its notice with poststring, to which the host adds a leading space.
    return (name == "%~" ? " " : "") + name + ": extra arguments ignored";
}

}  // namespace

TEST(Operators, SignalFormsOverEveryPairOfAwkwardOperands) {
    std::vector<float> left, right;
    for (float a : operands)
        for (float b : operands) left.push_back(a), right.push_back(b);
    int ticks = static_cast<int>((left.size() + 63) / 64);
    for (auto &op : operator_classes()) {
        Case c;
        c.object = op.name;
        c.ticks = ticks;
        c.signals[0] = left;
        c.signals[1] = right;
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << op.name;
        EXPECT_TRUE(same_bits(r.signals[0], apply(op.rule, left, right, ticks * 64))) << op.name;
        EXPECT_TRUE(r.errors.empty()) << op.name << ": " << r.errors.front();
        EXPECT_TRUE(r.notices.empty()) << op.name << ": " << r.notices.front();
    }
}

TEST(Operators, ArgumentFormsAgainstEachConstant) {
    for (auto &op : operator_classes())
        for (std::string argument : {"3", "-0", "-2.5", "3.4028235e+38"}) {
            Case c;
            c.object = op.name + " " + argument;
            c.signals[0] = operands;
            auto r = vlt::run(c);
            ASSERT_EQ(r.status, 0) << c.object;
            float b = std::strtof(argument.c_str(), nullptr);
            EXPECT_TRUE(same_bits(r.signals[0], apply(op.rule, operands, constant(b, 64), 64))) << c.object;
            EXPECT_TRUE(r.errors.empty()) << c.object << ": " << r.errors.front();
            EXPECT_TRUE(r.notices.empty()) << c.object << ": " << r.notices.front();
        }
}

// With an argument the right inlet is a float inlet: the host refuses a signal there when it
// builds the DSP chain, and the constant stays in force.
TEST(Operators, ArgumentFormsTakeNoSignalOnTheRight) {
    for (auto &op : operator_classes()) {
        Case c;
        c.object = op.name + " 3";
        c.signals[0] = operands;
        c.signals[1] = constant(-2.5f, 64);
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << c.object;
        EXPECT_EQ(r.errors, std::vector<std::string>{"error: audio signal outlet connected to nonsignal inlet (ignored)"})
            << c.object;
        EXPECT_TRUE(same_bits(r.signals[0], apply(op.rule, operands, constant(3, 64), 64))) << c.object;
    }
}

TEST(Operators, FloatsBetweenTicksTakeEffectFromTheNextBlock) {
    for (auto &op : operator_classes()) {
        // Both inlets unconnected: the left operand is the main-inlet float, the right one the
        // signal inlet's scalar (signal form) or the constant (argument form).
        std::vector<float> expected;
        {
            HostFloatMode mode;
            float a = 0, b = op.start, previous = op.rule(a, b);
            expected = constant(previous, 64);
            for (auto &[inlet, value] : op.steps) {
                (inlet == 0 ? a : b) = value;
                float now = op.rule(a, b);
                ASSERT_NE(bits(now), bits(previous)) << op.name << ": every step of the fixture must show";
                expected.resize(expected.size() + 64, previous = now);
            }
        }
        Case signal_form, argument_form;
        signal_form.object = op.name;
        signal_form.messages = {{0, "1", text(op.start)}};
        argument_form.object = op.name + " " + text(op.start);
        for (Case *c : {&signal_form, &argument_form}) {
            c->ticks = static_cast<int>(op.steps.size()) + 1;
            for (size_t i = 0; i < op.steps.size(); ++i)
                c->messages.push_back({static_cast<int>(i) + 1, std::to_string(op.steps[i].first),
                                       text(op.steps[i].second)});
            auto r = vlt::run(*c);
            ASSERT_EQ(r.status, 0) << c->object;
            EXPECT_TRUE(same_bits(r.signals[0], expected)) << c->object;
            EXPECT_TRUE(r.errors.empty()) << c->object << ": " << r.errors.front();
        }
    }
}

TEST(Operators, SurplusAndSymbolArguments) {
    struct Arguments {
        std::string text;
        float operand;
        bool surplus;
    };
    const std::vector<Arguments> table = {
        {"3 4", 3, true}, {"2 foo 5", 2, true}, {"foo", 0, false}, {"foo 3", 0, true}};
    for (auto &op : operator_classes())
        for (auto &arguments : table) {
            Case c;
            c.object = op.name + " " + arguments.text;
            c.signals[0] = operands;
            auto r = vlt::run(c);
            ASSERT_EQ(r.status, 0) << c.object;
            EXPECT_TRUE(same_bits(r.signals[0], apply(op.rule, operands, constant(arguments.operand, 64), 64)))
                << c.object;
            auto expected_notices =
                arguments.surplus ? std::vector<std::string>{surplus_notice(op.name)} : std::vector<std::string>{};
            EXPECT_EQ(r.notices, expected_notices) << c.object;
            EXPECT_TRUE(r.errors.empty()) << c.object << ": " << r.errors.front();
        }
}

// One source into both inlets: alone, the host gives the output the memory of both inputs;
// with the input tapped the output gets a buffer of its own and the source must stay as it was.
TEST(Operators, OneSignalIntoBothInlets) {
    auto played = operands;
    played.resize(64, 0.0f);
    for (auto &op : operator_classes()) {
        auto expected = apply(op.rule, operands, operands, 64);
        ASSERT_FALSE(same_bits(expected, played)) << op.name << ": the output must tell the buffers apart";
        Case c;
        c.object = op.name;
        c.signals[0] = operands;
        c.same_source[1] = 0;
        EXPECT_TRUE(vlt::same_alone_and_tapped(c, expected)) << op.name;
    }
}

// Alone and with the input tapped, as above.
TEST(Operators, NotOverAwkwardValuesFloatsAndSharedMemory) {
    auto rule = [](float a, float) { return one_if(!truth(a)); };
    auto expected = apply(rule, operands, {}, 64);
    auto played = operands;
    played.resize(64, 0.0f);
    ASSERT_FALSE(same_bits(expected, played));
    Case c;
    c.object = "!~";
    c.signals[0] = operands;
    EXPECT_TRUE(vlt::same_alone_and_tapped(c, expected));

    Case floats;
    floats.object = "!~";
    floats.ticks = 3;
    floats.messages = {{1, "0", "3"}, {2, "0", "-0"}};
    auto f = vlt::run(floats);
    ASSERT_EQ(f.status, 0);
    auto want = constant(1, 64);
    want.resize(128, 0.0f);
    want.resize(192, 1.0f);
    EXPECT_TRUE(same_bits(f.signals[0], want));
}

// The documented examples, with their own numbers.
TEST(Operators, DocumentedExamples) {
    struct Example {
        std::string object;
        std::vector<float> left, right, output;  // `right` only for the signal forms
    };
    const std::vector<Example> examples = {
        {"<~ 3", {2.9f, -5, 3, 4, quiet_nan}, {}, {1, 1, 0, 0, 0}},
        {"==~", {0, quiet_nan, 1}, {-0.0f, quiet_nan, 1}, {1, 0, 1}},
        {"!=~", {quiet_nan, 0, 2}, {quiet_nan, -0.0f, 3}, {1, 0, 1}},
        {"&&~ 1", {0, 0.5f, quiet_nan, -0.0f}, {}, {0, 1, 1, 0}},
        {"&&~ 0", {0, 0.5f, quiet_nan, inf}, {}, {0, 0, 0, 0}},
        {"||~ 0", {quiet_nan, 0, -0.0f}, {}, {1, 0, 0}},
        {"!||~ 0", {quiet_nan, 0, -0.0f}, {}, {0, 1, 1}},
        {"!&&~ 1", {quiet_nan, 0}, {}, {0, 1}},
        {"!~", {0, -0.0f, 3, quiet_nan}, {}, {1, 1, 0, 0}},
        {"%~", {7, -7, 7, 5.5f, 4, 4, inf, 4, quiet_nan}, {3, 3, -3, 2, 0, inf, 2, quiet_nan, 2},
         {1, -1, 1, 1.5f, 0, 4, 0, 0, 0}},
        {"%~ 3 4", {7, -7, 8}, {}, {1, -1, 2}},
        {">~ 1 2 3", {2, 1, 0.5f}, {}, {1, 0, 0}},
        {">=~ foo", {0, -0.0f, -1, 1}, {}, {1, 1, 0, 1}},
        // In the host a denormal reads as zero, hence as false.
        {"&&~ 1", {denormal_1e40}, {}, {0}},
    };
    for (auto &e : examples) {
        Case c;
        c.object = e.object;
        c.signals[0] = e.left;
        if (!e.right.empty()) c.signals[1] = e.right;
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << e.object;
        ASSERT_GE(r.signals[0].size(), e.output.size()) << e.object;
        std::vector<float> head(r.signals[0].begin(), r.signals[0].begin() + e.output.size());
        EXPECT_TRUE(same_bits(head, e.output)) << e.object;
    }

    // Sending 5 to the right inlet changes the comparison from the next block on, in both forms.
    for (std::string object : {">~ 1", ">~"}) {
        Case c;
        c.object = object;
        c.ticks = 2;
        c.signals[0] = constant(3, 128);
        c.messages = {{1, "1", "5"}};
        auto r = vlt::run(c);
        ASSERT_EQ(r.status, 0) << object;
        auto want = constant(1, 64);
        want.resize(128, 0.0f);
        EXPECT_TRUE(same_bits(r.signals[0], want)) << object;
    }
}
