// The control classes in the host: countwrap, rgbtable and terminal.
#include <sys/resource.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "harness.h"

using vlt::Case;
using vlt::HostFloatMode;
using vlt::run;
using vlt::same_bits;
using namespace vlt::awkward;

namespace {

// A control object fed messages at tick 0, in order, to the given inlets.
Case messages_case(const std::string &object, const std::string &outlets,
                   const std::vector<std::pair<std::string, std::string>> &messages) {
    Case c;
    c.object = object;
    c.outlets = outlets;
    c.dsp = false;
    for (auto &[inlet, text] : messages) c.messages.push_back({0, inlet, text});
    return c;
}

std::vector<std::pair<std::string, std::string>> bangs(int n) {
    return std::vector<std::pair<std::string, std::string>>(n, {"0", "bang"});
}

template <class T> std::vector<T> operator+(std::vector<T> a, const std::vector<T> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// =============================================================================================
// countwrap

// The documented bang, step by step in float, for values whose wrap ends by stepping.
std::vector<float> stepped_sequence(float count, float increment, float minimum, float maximum, int n) {
    std::vector<float> sent;
    for (int k = 0; k < n; ++k) {
        if (minimum > maximum) std::swap(minimum, maximum);
        if (minimum != maximum && increment != 0) {
            count = count + increment;
            float range = maximum - minimum;
            while (count <= minimum) count = count + range;
            while (count >= maximum) count = count - range;
        }
        sent.push_back(count);
    }
    return sent;
}

struct CountCase {
    std::string object;
    std::vector<std::pair<std::string, std::string>> before;  // messages ahead of the bangs
    std::vector<float> expected;
};

void expect_counts(const CountCase &t) {
    int bangs_before = 0;
    for (auto &m : t.before) bangs_before += m.second == "bang";
    auto c = messages_case(t.object, "c", t.before + bangs(static_cast<int>(t.expected.size()) - bangs_before));
    c.timeout_seconds = 20;  // a wrap that never ends shows as the timeout's status
    auto r = run(c);
    ASSERT_EQ(r.status, 0) << t.object;
    EXPECT_TRUE(r.errors.empty()) << t.object << vlt::listed(r.errors);
    EXPECT_TRUE(same_bits(r.floats(0), t.expected)) << t.object;
    EXPECT_EQ(r.events.size(), t.expected.size()) << t.object << ": only bangs send";
}

TEST(Countwrap, SequencesOfOrdinaryValues) {
    const std::vector<CountCase> cases = {
        {"countwrap", {}, {1, 2, 3, 4, 5}},
        {"countwrap 1 0 4", {}, {1, 2, 3, 0, 1, 2, 3, 0}},
        {"countwrap 2 0 5", {}, {2, 4, 1, 3, 0, 2}},
        {"countwrap -1 0 4", {}, {3, 2, 1, 0, 3, 2}},
        {"countwrap 1 4 0", {}, {1, 2, 3, 0, 1}},
        {"countwrap 0.5 0 1", {}, {0.5f, 0, 0.5f, 0}},
        {"countwrap 3 3", {{"0", "count 5"}}, {5, 5, 5}},
        {"countwrap 5 0 0 4", {}, {5, 5}},  // increment 0: no wrap even outside the range
        {"countwrap 2 1 0 4", {}, {3, 0, 1, 2}},
        {"countwrap 1 0 4", {{"0", "count 7"}}, {0, 1}},
        {"countwrap 1 0 4", {{"1", "7"}}, {0, 1}},
        // Methods and inlets set the fields silently; the bounds are exchanged when reversed.
        {"countwrap", {{"2", "3"}, {"3", "10"}, {"4", "2"}}, {3, 6, 9, 4}},
        {"countwrap", {{"0", "increment 2"}, {"0", "minimum 1"}, {"0", "maximum 5"}}, {2, 4, 2}},
        // The exchange persists: a later maximum of 2 narrows 0 ... 4 to 0 ... 2.
        {"countwrap 1 4 0", {{"0", "bang"}, {"0", "maximum 2"}}, {1, 0, 1, 0, 1}},
        // A symbol argument reads as 0.
        {"countwrap foo 4", {}, {1, 2, 3, 0}},
        // A counter far outside the range wraps to what stepping gives.
        {"countwrap 1 0 4", {{"0", "count 8000000"}}, {1, 2}},
        {"countwrap 1 0 4", {{"0", "count -1000"}}, {1, 2}},
    };
    for (auto &t : cases) expect_counts(t);
}

// Fractional offsets follow the float stepping exactly, rounding included.
TEST(Countwrap, FractionalSteppingIsExact) {
    struct Stepping {
        float count, increment, minimum, maximum;
    };
    for (auto s : std::vector<Stepping>{{0, 0.3f, 0, 1},
                                        {0, -0.7f, -1, 1.5f},
                                        {0.1f, 0.6f, 0.1f, 0.7f},
                                        {0, 0.1f, 0.2f, 0.9f},
                                        {5.25f, -2.2f, 1.1f, 3.3f},
                                        {0, 1.75f, 1000.5f, 1000.25f}}) {
        char object[200];
        std::snprintf(object, sizeof object, "countwrap %.9g %.9g %.9g %.9g", s.count, s.increment,
                      s.minimum, s.maximum);
        expect_counts({object, {}, stepped_sequence(s.count, s.increment, s.minimum, s.maximum, 30)});
    }
}

// Bounds that floats hold only roughly, and counts that land exactly on the minimum: the minimum
// is inside the range, yet the documented steps add the range and take it off again, and
// minimum + r - r need not be the minimum in float. Bit for bit against the float model.
TEST(Countwrap, LandingExactlyOnTheMinimumFollowsTheFloatSteps) {
    std::mt19937 random(20261224);
    std::uniform_real_distribution<float> position(-2, 2), length(0.01f, 3000), steps(-3, 3);
    int landings = 0, moved_off_minimum = 0;
    while (landings < 24) {
        const float minimum = position(random), maximum = minimum + length(random);
        const float range = maximum - minimum;
        float increment = range * steps(random);
        if (increment == 0 || !(minimum < maximum)) continue;
        const float count = minimum - increment;
        if (count + increment != minimum) continue;  // this bang must land on the minimum exactly
        ++landings;
        if (minimum + range - range != minimum) ++moved_off_minimum;
        char object[200];
        std::snprintf(object, sizeof object, "countwrap %.9g %.9g %.9g %.9g", count, increment, minimum, maximum);
        std::vector<float> expected;
        {
            HostFloatMode mode;
            expected = stepped_sequence(count, increment, minimum, maximum, 6);
        }
        expect_counts({object, {}, expected});
    }
    // Some of the landings are the awkward kind (with this seed, most are).
    EXPECT_GT(moved_off_minimum, 3);
}

// Values for which stepping by whole ranges would never end: each bang still answers, with the
// counter reduced by the floored remainder in double when the values are finite, and left as
// it was when something is not.
TEST(Countwrap, WrapsThatCannotStepEndAtOnce) {
    auto reduced = [](float count, float minimum, float maximum) {
        HostFloatMode mode;
        float range = maximum - minimum;
        double offset = std::fmod(static_cast<double>(count) - minimum, static_cast<double>(range));
        if (offset < 0) offset += range;
        float f = static_cast<float>(minimum + offset);
        return f < maximum ? f : minimum;
    };
    const float huge = 1e30f;  // 1e30 + 1 and 1e30 - 3 are 1e30 again
    const float tiny = 1e-30f;
    const std::vector<CountCase> cases = {
        {"countwrap 1 0 1", {{"0", "count 1e+30"}}, {0, 0}},
        {"countwrap 1 0 3", {{"0", "count 1e+30"}}, {reduced(huge, 0, 3), reduced(huge, 0, 3) + 1}},
        {"countwrap -1 -2 5", {{"0", "count -1e+30"}}, {reduced(-huge, -2, 5), reduced(-huge, -2, 5) - 1}},
        {"countwrap 1 0 1e-30", {}, {reduced(1, 0, tiny)}},
        // Not finite: the counter stays.
        {"countwrap 1e39", {}, {0, 0}},
        {"countwrap -1e39 0 4", {{"0", "count 2"}}, {2, 2}},
        {"countwrap 1 0 4", {{"0", "count 1e39"}}, {inf, inf}},
        {"countwrap 1 0 4", {{"0", "count -1e39"}}, {-inf, -inf}},
        {"countwrap 1 -1e39 4", {}, {1, 2, 3, 3, 3}},
        {"countwrap -1 0 1e39", {{"0", "count 2"}}, {1, 1, 1}},
        {"countwrap 1 0 1e39", {}, {1, 2, 3}},
        // The range overflows: counting inside it goes on, wrapping stops.
        {"countwrap 6e+37 -3e+38 3e+38", {{"0", "count 2.5e+38"}}, {2.5e38f, 2.5e38f}},
        {"countwrap 1 -3e+38 3e+38", {}, {1, 2}},
    };
    for (auto &t : cases) expect_counts(t);
}

TEST(Countwrap, ArgumentsAndMessagesTheClassDoesNotTake) {
    auto r = run(messages_case("countwrap 1 2 0 4 9 9", "c", bangs(3)));
    EXPECT_EQ(r.errors, std::vector<std::string>{"error: countwrap: initialization: extra arguments ignored"});
    EXPECT_TRUE(same_bits(r.floats(0), {3, 1, 3}));

    r = run(messages_case("countwrap", "c", {{"0", "5"}, {"0", "bang"}}));
    EXPECT_EQ(vlt::count_containing(r.errors, "countwrap: no method for 'float'"), 1) << vlt::listed(r.errors);
    EXPECT_TRUE(same_bits(r.floats(0), {1}));
}

// =============================================================================================
// rgbtable

const char *const scheme_names[] = {"rgb", "purple-yellow", "blue-green", "amber",
                                    "red", "green",         "blue",       "grey"};

struct Colour {
    float red, green, blue;
};

// Entry i of each scheme, as documented: x = i / 1000000 in float, d = x in double, each ramp
// (1 - cosf(float(pi u))) * 0.5 in double rounded to float, u built in double from d except
// x^1.5 (powf), the products with x^0.75 (powf) taken on the unrounded ramp and rounded once.
Colour table_entry(int scheme, int i) {
    HostFloatMode mode;
    const double pi = 3.141592653589793;
    const float x = static_cast<float>(i) / 1000000.0f;
    const double d = x;
    auto ramp_unrounded = [&](double u) { return (1.0 - static_cast<double>(cosf(static_cast<float>(pi * u)))) * 0.5; };
    auto ramp = [&](double u) { return static_cast<float>(ramp_unrounded(u)); };
    const float x2 = ramp(d * d), x3 = ramp(d * d * d), x4 = ramp(d * d * d * d), x1 = ramp(d);
    const float x15 = ramp(static_cast<double>(powf(x, 1.5f)));
    const float cube = x * x * x;
    const double p = powf(x, 0.75f);
    const float pastel = static_cast<float>(1.25 * p * (1.0 - ramp_unrounded(d * d)));
    switch (scheme) {
    case 0: {
        float green = static_cast<float>((1.0 - static_cast<double>(cosf(static_cast<float>(2 * pi * d * d)))) * 0.5);
        return {x2, green, static_cast<float>(3.0 * p * (1.0 - ramp_unrounded(d)))};
    }
    case 1: return {x15, cube, pastel};
    case 2: return {cube, x15, pastel};
    case 3: return {x1, x2, x3};
    case 4: return {x1, x4, x4};
    case 5: return {x3, x1, x2};
    case 6: return {x3, x2, x1};
    default: return {x, x, x};
    }
}

// The position a float message reaches, as documented: clamped, then 999999 * f in float,
// truncated. The float is the one the host parses from the text.
int entry_of(const std::string &text) {
    float f = static_cast<float>(std::atof(text.c_str()));
    if (f < 0) return 0;
    if (f > 1) return 999999;
    return static_cast<int>(999999.0f * f);
}

// A float text that reaches entry i.
std::string text_for_entry(int i) {
    float f = static_cast<float>(i / 999999.0);
    char text[40];
    for (int tries = 0; tries < 8; ++tries) {
        std::snprintf(text, sizeof text, "%.9g", f);
        int reached = entry_of(text);
        if (reached == i) return text;
        f = std::nextafter(f, reached < i ? 2.0f : -1.0f);
    }
    ADD_FAILURE() << "no float text for entry " << i;
    return text;
}

// The colours of a run, three events at a time; every event must be a float of the outlets
// in the order red, green, blue.
std::vector<Colour> colours_of(const vlt::Result &r) {
    std::vector<Colour> colours;
    EXPECT_EQ(r.events.size() % 3, 0u);
    for (size_t k = 0; k + 2 < r.events.size(); k += 3) {
        float v[3];
        for (int o = 0; o < 3; ++o) {
            auto &e = r.events[k + o];
            EXPECT_EQ(e.outlet, o) << "event " << k + o << ": red goes first, blue last";
            EXPECT_EQ(e.selector, "float");
            v[o] = e.atoms.empty() ? NAN : e.atoms[0].f;
        }
        colours.push_back({v[0], v[1], v[2]});
    }
    return colours;
}

::testing::AssertionResult same_colours(const std::vector<Colour> &actual, const std::vector<Colour> &expected) {
    std::vector<float> a, e;
    for (auto &c : actual) a.insert(a.end(), {c.red, c.green, c.blue});
    for (auto &c : expected) e.insert(e.end(), {c.red, c.green, c.blue});
    return same_bits(a, e);
}

TEST(Rgbtable, EveryLookupIsItsTableEntry) {
    std::vector<std::string> positions = {"0", "1", "7", "-3", "0.5", "0.25", "1e-06", "2e-06", "0.001",
                                          "0.1", "0.123456", "0.2", "0.333333", "0.4", "0.4999", "0.6",
                                          "0.7071", "0.75", "0.8", "0.9", "0.95", "0.999", "0.999999",
                                          "0.9999999", "1e-30", "-0"};
    for (int i = 1; i < 1000000; i += 37811) positions.push_back(text_for_entry(i));
    for (int i : {1, 2, 3, 250000, 499999, 500000, 750000, 999998}) positions.push_back(text_for_entry(i));

    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<Colour> expected;
    for (int scheme = 0; scheme < 8; ++scheme) {
        messages.push_back({"0", scheme_names[scheme]});
        for (auto &p : positions) {
            messages.push_back({"0", p});
            expected.push_back(table_entry(scheme, entry_of(p)));
        }
    }
    auto r = run(messages_case("rgbtable", "ccc", messages));
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    EXPECT_TRUE(same_colours(colours_of(r), expected));
}

// The documented values, to four places, and the documented clamping.
TEST(Rgbtable, DocumentedEntries) {
    struct Documented {
        const char *scheme;
        int entry;
        Colour rounded;
    };
    const std::vector<Documented> table = {
        {"rgb", 250000, {0.0096f, 0.0381f, 0.9053f}},          {"rgb", 500000, {0.1464f, 0.5f, 0.8919f}},
        {"rgb", 750000, {0.5975f, 0.9619f, 0.3541f}},          {"rgb", 999999, {1, 0, 0}},
        {"purple-yellow", 250000, {0.0381f, 0.0156f, 0.4377f}}, {"purple-yellow", 500000, {0.278f, 0.125f, 0.6344f}},
        {"purple-yellow", 750000, {0.7263f, 0.4219f, 0.4054f}}, {"purple-yellow", 999999, {1, 1, 0}},
        {"amber", 250000, {0.1464f, 0.0096f, 0.0006f}},        {"amber", 500000, {0.5f, 0.1464f, 0.0381f}},
        {"amber", 750000, {0.8536f, 0.5975f, 0.3785f}},        {"amber", 999999, {1, 1, 1}},
        {"blue", 250000, {0.0006f, 0.0096f, 0.1464f}},         {"blue", 500000, {0.0381f, 0.1464f, 0.5f}},
        {"blue", 750000, {0.3785f, 0.5975f, 0.8536f}},         {"blue", 999999, {1, 1, 1}},
    };
    std::vector<std::pair<std::string, std::string>> messages;
    for (auto &t : table) messages.push_back({"0", t.scheme}), messages.push_back({"0", text_for_entry(t.entry)});
    auto r = run(messages_case("rgbtable", "ccc", messages));
    auto colours = colours_of(r);
    ASSERT_EQ(colours.size(), table.size());
    auto four_places = [](float v) { return std::round(v * 10000.0) / 10000.0; };
    for (size_t k = 0; k < table.size(); ++k) {
        auto &t = table[k];
        EXPECT_NEAR(four_places(colours[k].red), t.rounded.red, 1e-7) << t.scheme << " " << t.entry;
        EXPECT_NEAR(four_places(colours[k].green), t.rounded.green, 1e-7) << t.scheme << " " << t.entry;
        EXPECT_NEAR(four_places(colours[k].blue), t.rounded.blue, 1e-7) << t.scheme << " " << t.entry;
    }

    // 1 and 7 reach the last entry, 0.5 entry 499999, -3 the first; in every scheme the first is 0.
    r = run(messages_case("rgbtable grey", "ccc", {{"0", "1"}, {"0", "7"}, {"0", "0.5"}, {"0", "-3"}}));
    const float last = 999999.0f / 1000000.0f, half = 499999.0f / 1000000.0f;
    EXPECT_TRUE(same_colours(colours_of(r), {{last, last, last}, {last, last, last}, {half, half, half}, {0, 0, 0}}));
    std::vector<std::pair<std::string, std::string>> firsts;
    for (auto *name : scheme_names) firsts.push_back({"0", name}), firsts.push_back({"0", "0"});
    r = run(messages_case("rgbtable", "ccc", firsts));
    EXPECT_TRUE(same_colours(colours_of(r), std::vector<Colour>(8, {0, 0, 0})));
}

TEST(Rgbtable, BangRepeatsTheLastPosition) {
    auto r = run(messages_case("rgbtable", "ccc", {{"0", "bang"}, {"0", "0.25"}, {"0", "bang"}, {"0", "amber"}, {"0", "bang"}}));
    int quarter = entry_of("0.25");
    EXPECT_TRUE(same_colours(colours_of(r), {{0, 0, 0}, table_entry(0, quarter), table_entry(0, quarter),
                                             table_entry(3, quarter)}));
}

// A position that is not a number (inf - inf from [-]) reads the first entry.
TEST(Rgbtable, NotANumberReadsTheFirstEntry) {
    auto c = messages_case("rgbtable grey", "ccc", {{"nanpos", "1e39"}, {"0", "bang"}});
    c.extra = {"#X obj 10 10 r nanpos;", "#X obj 10 40 - 1e39;", "#X connect 2 0 3 0;", "#X connect 3 0 1 0;"};
    auto r = run(c);
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    EXPECT_TRUE(same_colours(colours_of(r), {{0, 0, 0}, {0, 0, 0}}));
}

TEST(Rgbtable, SchemeNamesAndArguments) {
    const float quarter_x = static_cast<float>(entry_of("0.25")) / 1000000.0f;
    const Colour grey = {quarter_x, quarter_x, quarter_x};
    const Colour rgb = table_entry(0, entry_of("0.25")), green = table_entry(5, entry_of("0.25"));
    const std::string unknown = "error: rgbtable: unknown color scheme name";
    const std::string invalid = "error: rgbtable: invalid argument type";
    const std::string extra = "error: rgbtable: extra arguments ignored";
    struct Naming {
        std::string object;
        std::vector<std::string> selections;
        std::vector<std::string> errors;
        Colour expected;
    };
    for (auto &t : std::vector<Naming>{
             {"rgbtable grey", {}, {}, grey},
             {"rgbtable purple", {}, {unknown}, rgb},
             {"rgbtable 3", {}, {invalid}, rgb},
             {"rgbtable grey 1", {}, {extra}, grey},
             {"rgbtable 3 grey", {}, {invalid, extra}, rgb},
             {"rgbtable", {"green"}, {}, green},
             {"rgbtable", {"green", "purple"}, {unknown}, green},
             {"rgbtable", {"green", "Grey"}, {unknown}, green},
             {"rgbtable", {"grey 5 6"}, {}, grey},
         }) {
        std::vector<std::pair<std::string, std::string>> messages;
        for (auto &s : t.selections) messages.push_back({"0", s});
        messages.push_back({"0", "0.25"});
        auto r = run(messages_case(t.object, "ccc", messages));
        EXPECT_EQ(r.errors, t.errors) << t.object;
        EXPECT_TRUE(same_colours(colours_of(r), {t.expected})) << t.object;
    }
}

// =============================================================================================
// terminal

std::vector<std::string> selectors_of(const vlt::Result &r) {
    std::vector<std::string> lines;
    for (auto &e : r.events) {
        EXPECT_TRUE(e.atoms.empty()) << "a line is a selector alone";
        lines.push_back(e.selector);
    }
    return lines;
}

std::string zeros(size_t n) { return std::string(n, '0'); }

TEST(Terminal, CommandLinesAndTheirOutputLines) {
    struct Command {
        std::vector<std::string> messages;
        std::vector<std::string> lines;
    };
    for (auto &t : std::vector<Command>{
             {{"echo hello 42"}, {"hello 42"}},
             {{"echo 0.9 -0.5 -12.7 3.7 -2.9 0 -0"}, {"0 0 -12 3 -2 0 0"}},
             // Floats beyond the 64-bit range saturate; -2^63 itself is written whole.
             {{"echo 1e+30 -1e+30 1e39 -1e39 -9223372036854775808 4611686018427387904 16777217"},
              {"9223372036854775807 -9223372036854775808 9223372036854775807 -9223372036854775808 "
               "-9223372036854775808 4611686018427387904 16777216"}},
             {{"echo one && echo two && echo three"}, {"one", "two", "three"}},
             {{"echo a && echo && echo b"}, {"a", "", "b"}},
             {{"printf abc"}, {"abc"}},
             {{"true"}, {}},
             {{"false"}, {}},
             {{"bang"}, {}},
             {{"echo again", "bang", "bang"}, {"again", "again", "again"}},
             {{"true", "echo last", "bang"}, {"last", "last"}},
         }) {
        std::vector<std::pair<std::string, std::string>> messages;
        for (auto &m : t.messages) messages.push_back({"0", m});
        auto r = run(messages_case("terminal", "c", messages));
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(r.errors.empty()) << t.messages[0] << vlt::listed(r.errors);
        EXPECT_EQ(selectors_of(r), t.lines) << t.messages[0];
    }
}

// Lines longer than the read limit of 65534 characters arrive in pieces of that length; the
// line break that follows a full piece ends that line and sends nothing of its own.
TEST(Terminal, LongLinesArriveInPieces) {
    const size_t piece = 65534;
    struct Output {
        std::string command;
        std::vector<std::string> lines;
    };
    for (auto &t : std::vector<Output>{
             {"printf %070000d 0", {zeros(piece), zeros(70000 - piece)}},
             {"printf %065535d 0 && echo", {zeros(piece), "0"}},
             {"printf %065534d 0 && echo", {zeros(piece)}},
             {"printf %065534d 0 && echo && echo", {zeros(piece), ""}},
             {"printf %0131068d 0 && echo && echo end", {zeros(piece), zeros(piece), "end"}},
             {"printf %065533d 0 && echo && echo", {zeros(piece - 1), ""}},
         }) {
        auto r = run(messages_case("terminal", "c", {{"0", t.command}}));
        ASSERT_EQ(r.status, 0);
        auto lines = selectors_of(r);
        ASSERT_EQ(lines.size(), t.lines.size()) << t.command;
        for (size_t k = 0; k < lines.size(); ++k)
            EXPECT_TRUE(lines[k] == t.lines[k]) << t.command << ": line " << k << " has " << lines[k].size()
                                                << " characters, want " << t.lines[k].size();
    }
}

// A command line holds at most 8191 characters; a longer one is refused whole and leaves nothing
// for "bang" to repeat.
TEST(Terminal, OverlongCommandLinesAreRefused) {
    auto command_of_length = [](size_t length) {
        std::string words = "echo";
        while (words.size() + 10 <= length) words += " aaaaaaaaa";
        if (words.size() < length) words += " " + std::string(length - words.size() - 1, 'b');
        return words;
    };
    std::string longest = command_of_length(8191), too_long = command_of_length(8192);
    ASSERT_EQ(longest.size(), 8191u);
    ASSERT_EQ(too_long.size(), 8192u);

    auto r = run(messages_case("terminal", "c", {{"0", longest}}));
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    EXPECT_EQ(selectors_of(r), std::vector<std::string>{longest.substr(5)});

    r = run(messages_case("terminal", "c", {{"0", "echo before"}, {"0", too_long}, {"0", "bang"}}));
    EXPECT_EQ(r.errors, std::vector<std::string>{"error: terminal: command line too long"});
    EXPECT_EQ(selectors_of(r), std::vector<std::string>{"before"});

    // A float whose digits would cross the limit is refused too.
    r = run(messages_case("terminal", "c", {{"0", command_of_length(8186) + " 12345"}}));
    EXPECT_EQ(r.errors, std::vector<std::string>{"error: terminal: command line too long"});
    EXPECT_TRUE(r.events.empty());
}

// Not a number (inf - inf from [-]) is written as 0.
TEST(Terminal, NotANumberIsWrittenAsZero) {
    auto c = messages_case("terminal", "c", {{"nanarg", "1e39"}});
    c.extra = {"#X obj 10 10 r nanarg;", "#X obj 10 40 - 1e39;", "#X msg 10 70 echo \\$1 x;",
               "#X connect 2 0 3 0;", "#X connect 3 0 4 0;", "#X connect 4 0 1 0;"};
    auto r = run(c);
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    EXPECT_EQ(selectors_of(r), std::vector<std::string>{"0 x"});
}

// With no file descriptor left for a pipe, the command is reported and nothing is read.
TEST(Terminal, APipeThatCannotBeOpenedIsReported) {
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Room for the host to start beside whatever this process already holds (and hands down).
    auto held = std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                              std::filesystem::directory_iterator{});
    const rlim_t limit = static_cast<rlim_t>(held) + 48;
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limit) GTEST_SKIP() << "descriptor limit too low";
    // Every [file handle] holds one descriptor open: together they use up what the limit leaves.
    auto c = messages_case("terminal", "c", {{"fill", "open /dev/null"}, {"0", "echo hidden"}, {"0", "bang"}});
    c.extra = {"#X obj 10 10 r fill;"};
    for (int k = 0; k < static_cast<int>(limit); ++k)
        c.extra.push_back("#X obj 10 40 file handle;\n#X connect 2 0 " + std::to_string(3 + k) + " 0;");
    rlimit lowered = saved;
    lowered.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    auto r = run(c);
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(vlt::count_containing(r.errors, "error: terminal: can't run the command: Too many open files"), 2)
        << vlt::listed(r.errors);
    EXPECT_TRUE(r.events.empty());
}

// =============================================================================================
// Each class loads on its own, without the library.

TEST(Control, ClassesLoadOnTheirOwn) {
    auto c = messages_case("countwrap 1 0 2", "c", bangs(3));
    c.load_library = false;
    auto r = run(c);
    EXPECT_EQ(vlt::count_containing(r.notices, "V o r l a n e"), 0);
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    EXPECT_TRUE(same_bits(r.floats(0), {1, 0, 1}));

    c = messages_case("rgbtable grey", "ccc", {{"0", "0.5"}});
    c.load_library = false;
    r = run(c);
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    const float half = 499999.0f / 1000000.0f;
    EXPECT_TRUE(same_colours(colours_of(r), {{half, half, half}}));

    c = messages_case("terminal", "c", {{"0", "echo alone"}});
    c.load_library = false;
    r = run(c);
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    EXPECT_EQ(selectors_of(r), std::vector<std::string>{"alone"});
}

}  // namespace
