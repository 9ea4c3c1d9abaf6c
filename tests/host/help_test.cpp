// Every class comes with a help patch that opens cleanly with the library loaded.
#include <fstream>
#include <map>
#include <sstream>

#include "harness.h"

// The operators open their help under a name of their own.
static const std::map<std::string, std::string> operator_help = {
    {"!&&~", "nand~"}, {"!=~", "neq~"}, {"!||~", "nor~"}, {"!~", "not~"}, {"%~", "mod~"}, {"&&~", "and~"},
    {"<=~", "leq~"},   {"<~", "lt~"},   {"==~", "eq~"},   {">=~", "geq~"}, {">~", "gt~"},  {"||~", "or~"},
};

TEST(Help, EveryClassHasAHelpPatchThatOpensCleanly) {
    std::ifstream list(VLT_SOURCE_DIR "/src/core/classes.txt");
    std::string line;
    int checked = 0;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, setup, unit;
        words >> name >> setup >> unit;
        if (!std::ifstream(VLT_SOURCE_DIR "/src/" + unit + ".cpp")) continue;
        auto help = operator_help.count(name) ? operator_help.at(name) : name;
        std::string path = vlt::build_dir() + "/" + help + "-help.pd";
        ASSERT_TRUE(std::ifstream(path).good()) << "no help patch for " << name << ": " << path;
        auto r = vlt::open_and_quit(path);
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_TRUE(r.errors.empty()) << name << ": " << (r.errors.empty() ? "" : r.errors[0]);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}
