// Every example opens as a user opens it, runs with DSP on, and leaves nothing on the console but
// what it prints on purpose: no "couldn't create", no error.
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "class_list.h"
#include "harness.h"

namespace {

std::vector<std::string> example_names() {
    std::vector<std::string> names;
    if (DIR *d = opendir(VLT_SOURCE_DIR "/examples")) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".pd") == 0) names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The unbuilt classes a patch uses, by the first word of its object boxes.
std::string missing_classes(const std::string &path) {
    auto unbuilt = vlt::listed_classes(false);
    std::ifstream in(path);
    std::set<std::string> missing;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string chunk, kind, x, y, name;
        words >> chunk >> kind >> x >> y >> name;
        if (chunk != "#X" || kind != "obj") continue;
        if (!name.empty() && name.back() == ';') name.pop_back();
        if (unbuilt.count(name)) missing.insert(name);
    }
    std::string text;
    for (auto &name : missing) text += (text.empty() ? "" : " ") + name;
    return text;
}

class Example : public ::testing::TestWithParam<std::string> {};

}  // namespace

// The index in examples/README.txt names every example, and every name in it is an example.
TEST(Examples, TheIndexListsEveryExample) {
    std::ifstream in(VLT_SOURCE_DIR "/examples/README.txt");
    std::set<std::string> listed;
    for (std::string word; in >> word;)
        if (word.size() > 3 && word.compare(word.size() - 3, 3, ".pd") == 0) listed.insert(word);
    auto names = example_names();
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end()));
}

TEST_P(Example, OpensAndRunsCleanly) {
    std::string source = VLT_SOURCE_DIR "/examples/" + GetParam();
    auto missing = missing_classes(source);
    if (!missing.empty()) GTEST_SKIP() << "not built yet: " << missing;
    // The copy in the library folder is what users open.
    std::string folder = vlt::build_dir() + "/examples";
    ASSERT_TRUE(std::ifstream(folder + "/" + GetParam()).good()) << folder << "/" << GetParam();
    auto opened = vlt::open_and_quit(folder + "/" + GetParam());
    EXPECT_EQ(opened.status, 0);
    EXPECT_TRUE(opened.errors.empty()) << "on opening:" << vlt::listed(opened.errors);

    // Opened by the host's own "open" message, then two logical seconds with DSP on.
    std::string runner =
        "#N canvas 0 0 400 300 12;\n"
        "#X obj 10 10 loadbang;\n"
        "#X msg 10 40 \\; pd open " + GetParam() + " " + folder + " \\; pd dsp 1;\n"
        "#X obj 10 70 delay 2000;\n"
        "#X msg 10 100 \\; pd quit;\n"
        "#X connect 0 0 1 0;\n#X connect 0 0 2 0;\n#X connect 2 0 3 0;\n";
    auto ran = vlt::run_patch(runner);
    EXPECT_EQ(ran.status, 0);
    EXPECT_TRUE(ran.errors.empty()) << "with DSP on:" << vlt::listed(ran.errors);
}

INSTANTIATE_TEST_SUITE_P(, Example, ::testing::ValuesIn(example_names()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param.substr(0, info.param.size() - 3);
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
