// Every class comes with one help patch, found under the name the host looks for, that opens
// cleanly and runs its live example without a console error; its comments survive the host's
// reparsing.
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "class_list.h"
#include "harness.h"

namespace vlt {
void PrintTo(const ListedClass &c, std::ostream *os) { *os << c.name; }
}  // namespace vlt

namespace {

using vlt::ListedClass;

const std::vector<ListedClass> &classes() { return vlt::listed_classes(); }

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

// The classes named by the NAME lines of the [pd META] subpatches of a patch.
std::vector<std::string> meta_names(const std::string &path) {
    std::vector<std::string> names;
    int depth = 0, meta_depth = -1;
    for (auto &line : lines_of(path)) {
        auto w = words_of(line);
        if (w.size() >= 2 && w[0] == "#N" && w[1] == "canvas") {
            ++depth;
            if (w.size() >= 8 && w[6] == "META") meta_depth = depth;
        } else if (w.size() >= 2 && w[0] == "#X" && w[1] == "restore") {
            if (depth == meta_depth) meta_depth = -1;
            --depth;
        } else if (depth == meta_depth && w.size() >= 6 && w[1] == "text" && w[4] == "NAME") {
            names.push_back(w[5][w[5].size() - 1] == ';' ? w[5].substr(0, w[5].size() - 1) : w[5]);
            if (names.back().back() == ',') names.back().pop_back();
        }
    }
    return names;
}

// Library classes whose boxes the patch holds (first word of each object box).
std::set<std::string> library_classes_used(const std::string &path, const std::vector<ListedClass> &all) {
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

class HelpPatch : public ::testing::TestWithParam<ListedClass> {};

// Opens the help patch the way a user does, switches DSP on and lets the live example run for a
// second of logical time.
TEST_P(HelpPatch, OpensAndRunsItsExampleWithoutAnError) {
    const ListedClass &c = GetParam();
    if (!c.built) GTEST_SKIP() << c.name << " is not built yet";
    std::string path = vlt::build_dir() + "/" + c.help + "-help.pd";
    ASSERT_TRUE(std::ifstream(path).good()) << "no help patch for " << c.name << ": " << path;
    // Other classes of the library that the patch shows and that are not built yet cannot be
    // created: their own "couldn't create" lines are expected, nothing else is.
    auto all = classes();
    std::set<std::string> missing;
    for (auto &used : library_classes_used(path, all))
        for (auto &other : all)
            if (other.name == used && !other.built) missing.insert(used);
    std::string patch =
        "#N canvas 0 0 300 200 12;\n"
        "#X obj 10 10 loadbang;\n"
        "#X msg 10 40 \\; pd open " + c.help + "-help.pd " + vlt::build_dir() + " \\; pd dsp 1;\n"
        "#X obj 10 80 delay 1000;\n"
        "#X msg 10 110 \\; pd quit;\n"
        "#X connect 0 0 1 0;\n#X connect 0 0 2 0;\n#X connect 2 0 3 0;\n";
    auto r = vlt::run_patch(patch);
    std::vector<std::string> errors;
    for (size_t i = 0; i < r.errors.size(); ++i) {
        auto w = words_of(r.errors[i]);
        if (w.size() >= 2 && w[0] == "verbose(0):" && missing.count(w[1]) && i + 1 < r.errors.size() &&
            r.errors[i + 1].find("couldn't create") != std::string::npos) {
            ++i;
            continue;
        }
        errors.push_back(r.errors[i]);
    }
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_TRUE(errors.empty()) << c.name << ":" << vlt::listed(errors);
    EXPECT_EQ(vlt::count_containing(r.notices, "warning"), 0) << c.name << ":" << vlt::listed(r.notices);
}

INSTANTIATE_TEST_SUITE_P(EveryClass, HelpPatch, ::testing::ValuesIn(classes()),
                         [](const ::testing::TestParamInfo<ListedClass> &info) {
                             std::string n;
                             for (char ch : info.param.help) n += (ch == '~' || ch == '-') ? '_' : ch;
                             return n;
                         });

// What the context menu's Help does, for a box of every built class: the host looks the patch up
// under the class's help name in the class's own folder and opens it. A patch it cannot find
// leaves nothing to close, and closing it then fails on the console.
TEST(Help, TheHostsHelpLookupOpensEachClassesPatch) {
    std::ostringstream boxes, clicks;
    int n = 0;
    for (auto &c : classes()) {
        if (!c.built) continue;
        int y = 10 + 30 * n++;
        boxes << "#X obj 10 " << y << " " << c.name << ";\n";
        clicks << " \\; pd-case.pd done-popup 2 14 " << y + 4 << " \\; pd-" << c.help << "-help.pd menuclose 0";
    }
    ASSERT_GT(n, 0);
    std::string patch = "#N canvas 0 0 300 200 12;\n" + boxes.str() + "#X obj 400 10 loadbang;\n#X msg 400 40" +
                        clicks.str() + " \\; pd quit;\n#X connect " + std::to_string(n) + " 0 " +
                        std::to_string(n + 1) + " 0;\n";
    auto r = vlt::run_patch(patch, true, 120);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
}

std::vector<std::string> help_files() {
    std::vector<std::string> files;
    if (DIR *d = opendir(VLT_SOURCE_DIR "/help")) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 8 && n.substr(n.size() - 8) == "-help.pd") files.push_back(n);
        }
        closedir(d);
    }
    return files;
}

TEST(Help, EveryClassHasExactlyOneHelpPatchWhoseMetaNamesIt) {
    auto all = classes();
    std::map<std::string, std::vector<std::string>> named;  // class -> files naming it
    for (auto &file : help_files())
        for (auto &name : meta_names(VLT_SOURCE_DIR "/help/" + file)) named[name].push_back(file);
    std::set<std::string> known;
    for (auto &c : all) {
        known.insert(c.name);
        ASSERT_EQ(named[c.name].size(), 1u) << c.name << " is named by " << named[c.name].size()
                                            << " help patches";
        EXPECT_EQ(named[c.name][0], c.help + "-help.pd") << c.name;
    }
    for (auto &[name, files] : named) EXPECT_TRUE(known.count(name)) << files[0] << " names " << name;
    EXPECT_EQ(help_files().size(), all.size());
}

// The host stores a comment as atoms: a number comes back printed with %g, a full stop right
// after a number is lost, "\;" breaks the line, and a comment without a width wraps at the
// default width.
TEST(Help, CommentsSurviveTheHostsReparsing) {
    for (auto &file : help_files()) {
        for (auto &line : lines_of(VLT_SOURCE_DIR "/help/" + file)) {
            auto w = words_of(line);
            if (w.size() < 5 || w[0] != "#X" || w[1] != "text") continue;
            EXPECT_EQ(line.find("\\;"), std::string::npos) << file << ": " << line;
            EXPECT_NE(line.find(", f "), std::string::npos) << file << ", no width: " << line;
            for (size_t i = 4; i < w.size(); ++i) {
                const std::string &word = w[i];
                char *end = nullptr;
                double v = std::strtod(word.c_str(), &end);
                bool number = !word.empty() && end == word.c_str() + word.size() &&
                              word.find_first_not_of("0123456789.+-eE") == std::string::npos;
                if (!number || !std::isfinite(v)) continue;
                char printed[64];
                std::snprintf(printed, sizeof printed, "%g", static_cast<float>(v));
                EXPECT_EQ(word, printed) << file << ": the host shows " << printed << ": " << line;
            }
        }
    }
}

}  // namespace
