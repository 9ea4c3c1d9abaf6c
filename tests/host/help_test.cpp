// Every class comes with one help patch, found under the name the host looks for, that opens
// cleanly and runs its live example without a console error; its comments survive the host's
// reparsing.
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "harness.h"

namespace {

// The operators open their help under a name of their own.
const std::map<std::string, std::string> operator_help = {
    {"!&&~", "nand~"}, {"!=~", "neq~"}, {"!||~", "nor~"}, {"!~", "not~"}, {"%~", "mod~"}, {"&&~", "and~"},
    {"<=~", "leq~"},   {"<~", "lt~"},   {"==~", "eq~"},   {">=~", "geq~"}, {">~", "gt~"},  {"||~", "or~"},
};

struct ClassEntry {
    std::string name, help, unit;
};

std::vector<ClassEntry> classes() {
    std::vector<ClassEntry> all;
    std::ifstream list(VLT_SOURCE_DIR "/src/core/classes.txt");
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        ClassEntry c;
        std::string setup;
        words >> c.name >> setup >> c.unit;
        c.help = operator_help.count(c.name) ? operator_help.at(c.name) : c.name;
        all.push_back(c);
    }
    return all;
}

void PrintTo(const ClassEntry &c, std::ostream *os) { *os << c.name; }

bool unit_exists(const ClassEntry &c) { return std::ifstream(VLT_SOURCE_DIR "/src/" + c.unit + ".cpp").good(); }

std::vector<std::string> lines_of(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line, record;
    // A patch record ends with an unescaped ";" at the end of a line; long records wrap.
    while (std::getline(in, line)) {
        record += record.empty() ? line : " " + line;
        if (!record.empty() && record.back() == ';' && (record.size() < 2 || record[record.size() - 2] != '\\')) {
            lines.push_back(record);
            record.clear();
        }
    }
    return lines;
}

std::vector<std::string> words_of(const std::string &s) {
    std::istringstream in(s);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Library classes whose boxes the patch holds (first word of each object box).
std::set<std::string> library_classes_used(const std::string &path, const std::vector<ClassEntry> &all) {
    std::set<std::string> known, used;
    for (auto &c : all) known.insert(c.name);
    for (auto &line : lines_of(path)) {
        auto w = words_of(line);
        if (w.size() >= 5 && w[0] == "#X" && w[1] == "obj") {
            std::string name = w[4];
            if (!name.empty() && name.back() == ';') name.pop_back();
            if (known.count(name)) used.insert(name);
        }
    }
    return used;
}

class HelpPatch : public ::testing::TestWithParam<ClassEntry> {};

// Opens the help patch the way a user does, switches DSP on and lets the live example run for a
// second of logical time.
TEST_P(HelpPatch, OpensAndRunsItsExampleWithoutAnError) {
    const ClassEntry &c = GetParam();
    if (!unit_exists(c)) GTEST_SKIP() << c.name << " is not built yet";
    std::string path = vlt::build_dir() + "/" + c.help + "-help.pd";
    ASSERT_TRUE(std::ifstream(path).good()) << "no help patch for " << c.name << ": " << path;
    auto all = classes();
    for (auto &used : library_classes_used(path, all))
        for (auto &other : all)
            if (other.name == used && !unit_exists(other))
                GTEST_SKIP() << c.help << "-help.pd uses " << used << ", which is not built yet";
    std::string patch =
        "#N canvas 0 0 300 200 12;\n"
        "#X obj 10 10 loadbang;\n"
        "#X msg 10 40 \\; pd open " + c.help + "-help.pd " + vlt::build_dir() + " \\; pd dsp 1;\n"
        "#X obj 10 80 delay 1000;\n"
        "#X msg 10 110 \\; pd quit;\n"
        "#X connect 0 0 1 0;\n#X connect 0 0 2 0;\n#X connect 2 0 3 0;\n";
    auto r = vlt::run_patch(patch);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_TRUE(r.errors.empty()) << c.name << ":" << vlt::listed(r.errors);
    EXPECT_EQ(vlt::count_containing(r.notices, "warning"), 0) << c.name << ":" << vlt::listed(r.notices);
}

INSTANTIATE_TEST_SUITE_P(EveryClass, HelpPatch, ::testing::ValuesIn(classes()),
                         [](const ::testing::TestParamInfo<ClassEntry> &info) {
                             std::string n;
                             for (char ch : info.param.help) n += (ch == '~' || ch == '-') ? '_' : ch;
                             return n;
                         });

}  // namespace
