// The library as a whole: its exported names, its banner, the inert library object, and the
// host finding single classes on their own.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "class_list.h"
#include "harness.h"

using vlt::Case;
using vlt::run;

namespace {

// The classes built in.
std::vector<vlt::ListedClass> class_list() {
    // Copies only the entries marked built, in list order, because the tests below compare with
    // what this build really contains.
    std::vector<vlt::ListedClass> built;
    for (const auto &c : vlt::listed_classes())
        if (c.built) built.push_back(c);
    return built;
}

// The host's rule for the setup symbol of a class name, written out independently.
std::string host_setup_symbol(const std::string &name) {
    std::string base = name, suffix;
    // The tilde becomes the suffix and is left out of the character check. The test for an empty
    // name comes first because back() on an empty string is undefined.
    if (!base.empty() && base.back() == '~') base.pop_back(), suffix = "_tilde";
    bool plain = base.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") ==
                 std::string::npos;
    // A base made only of letters, digits and underscores keeps its spelling, so neg~ gives
    // neg_tilde_setup.
    if (plain) return base + suffix + "_setup";
    // With other characters the setup part moves to the front and each such character is spelled
    // as its hex code: !&&~ gives setup_0x210x260x26_tilde.
    std::string symbol = "setup_";
    // The unsigned type keeps bytes above 127 positive, which isalnum requires and which holds the
    // code to two hex digits, so it fits the buffer.
    for (unsigned char c : base) {
        char hex[8];
        if (std::isalnum(c) || c == '_') symbol += static_cast<char>(c);
        else std::snprintf(hex, sizeof hex, "0x%02x", c), symbol += hex;
    }
    return symbol + suffix;
}

// Reads the names from the dynamic symbol table of the built library by parsing the output of nm.
// If nm cannot be run the set stays empty, and the comparison in the export test fails.
std::set<std::string> exported_symbols() {
    std::set<std::string> symbols;
    std::string cmd = "nm -D --defined-only '" + vlt::build_dir() + "/vorlane.pd_linux'";
    FILE *p = popen(cmd.c_str(), "r");
    char line[1024];
    while (p && std::fgets(line, sizeof line, p)) {
        std::istringstream words(line);
        std::string address, type, name;
        words >> address >> type >> name;
        // Upper-case letters mark global symbols: T is code, W weak, D initialised data and B
        // zeroed data. Names of other types are not collected.
        if (type == "T" || type == "W" || type == "D" || type == "B") symbols.insert(name);
    }
    if (p) pclose(p);
    return symbols;
}

}  // namespace

TEST(Library, ClassListFollowsTheHostsSetupNaming) {
    auto classes = class_list();
    // Without this check an empty list would skip the loop and the test would pass having compared
    // nothing.
    ASSERT_FALSE(classes.empty());
    for (auto &c : classes) EXPECT_EQ(c.setup, host_setup_symbol(c.name)) << c.name;
}

// Comparing whole sets catches both directions: an entry point that is no longer exported, and a
// helper that has become visible by accident. A new class enters through the class list, but a new
// public routine must be added here by hand.
TEST(Library, ExportsExactlyTheEntryPointsAndRoutines) {
    std::set<std::string> expected = {"vorlane_setup"};
    for (auto &c : class_list()) {
        expected.insert(c.setup);
        if (c.name == "monitor~") expected.insert("monitor_bang");  // its bang is a public routine
    }
    // These are expected whichever classes are built, unlike the setup symbols and monitor_bang,
    // which depend on the list.
    for (const char *routine :
         {"Absolute", "Power", "Cosine", "Sine", "ArcCosine", "HyperbolicCosine", "ArcHyperbolicCosine",
          "ArcTangent", "ArcTangent2", "SquareRoot", "Modulo", "NormalizedSinc", "FixNan", "FixInf",
          "FixNanInf", "DegToRad", "DegToTurn", "RadToDeg", "RadToTurn", "TurnToRad", "TurnToDeg",
          "Complex", "ComplexAdd", "ComplexSubtract", "ComplexMultiply", "RealComplexMultiply",
          "ComplexDivide", "ComplexSquareRoot", "ComplexAbsolute", "StringMatch", "Clip", "ClipMin",
          "ClipMax", "Round", "Polynomial", "BesselI0", "AToDb", "DbToA", "WrapPosNegPi", "RotateArray",
          "BubbleSort", "QuickSort", "Lerp", "Reciprocal", "MayerRealFFTUnpack", "MayerRealIFFTPack"})
        expected.insert(routine);
    EXPECT_EQ(exported_symbols(), expected);
}

TEST(Library, LoadPostsTheBannerOnce) {
    // Loaded by its object box (twice) after the harness is up, so that the console shows it.
    auto late = vlt::run_patch("#N canvas 0 0 100 100 12;\n#X obj 10 10 vltest_driver /dev/null;\n"
                               "#X obj 10 40 vorlane;\n#X obj 10 70 vorlane;\n", false);
    ASSERT_EQ(late.status, 0);
    std::vector<std::string> expected = {
        "",
        "||---------------------------------------------------------------------",
        "||  V o r l a n e",
        "||---------------------------------------------------------------------",
        "||  Version 1.1",
        "||",
        "||  amptodb~ amptomag~ binindex~ binmax~ binmin~ binmix~",
        "||  binmonitor~ binsort~ bintrim~ bitsafe~ blocksmooth~ cartoamp~",
        "||  cartodb~ cartofreq~ cartomag~ cartophase~ cartopolar~ ",
        "||  cmplxabs~ cmplxadd~ cmplxdiv~ cmplxmult~ cmplxsqrt~ ",
        "||  cmplxsub~ countwrap ctltosig~ dbtoamp~ dbtomag~ degtorad",
        "||  degtoturn~ dspbang~ freqsieve~  freqtocar~ freqtophase~",
        "||  freqtopolar~ fundfreq~ harmprod~ magtoamp~ magtodb~",
        "||  magtrim~ monitor~ neg~ oscbank~ pafft~ paifft~ partconv~",
        "||  peaks~ phaseaccum~ phasedelta~ phasetofreq~ piwrap~",
        "||  polartocar~ polartofreq~ radtodeg~ radtoturn~ recip~ rgbtable",
        "||  rotate~ rounder~ scale~ sigtoctl~ softclip~ tabindex~ terminal",
        "||  trunc~ turntodeg~ turntorad~ valleys~ windower winfft~ winifft~",
        "||  !&&~ !=~ !||~ !~ %~ &&~ <=~ <~ ==~ >=~ >~ ||~",
        "||",
    };
    auto &lines = late.notices;
    // The checks below index up to lines[29], so a shorter console has to stop the test here.
    // Later notices are allowed.
    ASSERT_GE(lines.size(), 30u) << late.patch;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "banner line " << i + 1;
    const std::string rule = "||---------------------------------------------------------------------";
    for (int i : {21, 23, 24, 26, 28}) EXPECT_EQ(lines[i - 1].rfind("||  ", 0), 0u) << "banner line " << i;
    for (int i : {22, 27, 29}) EXPECT_EQ(lines[i - 1], rule) << "banner line " << i;
    EXPECT_EQ(lines[24], "||");
    EXPECT_EQ(lines[29], "");
    EXPECT_EQ(late.errors, std::vector<std::string>{});
    // Two boxes were created, so a count of one shows that the second did not post the banner
    // again.
    EXPECT_EQ(vlt::count_containing(lines, "V o r l a n e"), 1);
}

TEST(Library, LibraryObjectIsInert) {
    Case c;
    c.object = "vorlane";
    c.outlets = "c";
    c.messages = {{0, "0", "bang"}, {0, "0", "5"}};
    auto r = run(c);
    EXPECT_EQ(r.status, 0);
    // Neither the bang nor the float may produce any output.
    EXPECT_TRUE(r.events.empty());
    // No inlet: the capture's connection to outlet 0 and the receiver's to inlet 0 both fail,
    // and nothing else is said.
    EXPECT_EQ(vlt::count_containing(r.errors, "connection failed"), 2) << r.patch;
    // With the count above, this shows that the two failed connections are the only errors.
    EXPECT_EQ(r.errors.size(), 2u);
}

// The host finds these classes by their own file names, without the library being loaded.
TEST(Library, SingleClassesLoadOnTheirOwn) {
    // Each row gives an object, its first input sample and the exact first output: 2 < 3 is true,
    // hence 1, and an amplitude of 10 is 20 * log10(10) = 20 dB.
    for (auto &[object, input, output] : std::vector<std::tuple<std::string, float, float>>{
             {"<~ 3", 2.0f, 1.0f}, {"amptodb~", 10.0f, 20.0f}}) {
        Case c;
        c.object = object;
        c.load_library = false;
        c.signals[0] = {input};
        auto r = run(c);
        ASSERT_EQ(r.status, 0) << object;
        // Loading the library posts the banner, so its absence shows that the class came from its
        // own file.
        EXPECT_EQ(vlt::count_containing(r.notices, "V o r l a n e"), 0) << object;
        EXPECT_TRUE(r.errors.empty()) << object << ": " << (r.errors.empty() ? "" : r.errors[0]);
        ASSERT_FALSE(r.signals[0].empty()) << object;
        EXPECT_EQ(r.signals[0][0], output) << object;
    }
}

// The host calls a dsp method itself, with pointers to signals. A message carrying a float must
// therefore be rejected before it reaches the method, with exactly one such error.
TEST(Library, DspMessageFromAPatchIsRefused) {
    Case c;
    c.object = "amptodb~";
    c.messages = {{0, "0", "dsp 0"}};
    auto r = run(c);
    EXPECT_EQ(vlt::count_containing(r.errors, "error: bad arguments for message 'dsp' to object 'amptodb~'"), 1);
}
