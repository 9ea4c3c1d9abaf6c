// The library folder as users get it: installed with `cmake --install` (what scripts/install
// runs) into a temporary home, and unpacked from the package archive. Pd runs here with its
// standard search path, so the host finds the folder exactly as it would on a user's machine.
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "class_list.h"
#include "harness.h"

namespace {

struct Home {
    std::string path;
    Home() {
        char pattern[] = "/tmp/vlt-home-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Home() {
        if (!std::getenv("VLT_KEEP")) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string extra() const { return path + "/.local/lib/pd/extra"; }
};

int shell(const std::string &command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string read_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool is_regular_file(const std::string &path) {
    struct stat s;
    return lstat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

bool exists(const std::string &path) {
    struct stat s;
    return lstat(path.c_str(), &s) == 0;
}

// A patch that runs [neg~] and [>~ 2] on a constant 3 and prints what comes out, then quits.
std::string neg_patch(const std::string &declare) {
    return "#N canvas 0 0 400 300 12;\n" + declare +
           "#X obj 10 10 loadbang;\n"
           "#X msg 10 40 \\; pd dsp 1;\n"
           "#X obj 10 70 sig~ 3;\n"
           "#X obj 10 100 neg~;\n"
           "#X obj 10 130 snapshot~;\n"
           "#X obj 10 160 print out;\n"
           "#X obj 150 40 delay 10;\n"
           "#X obj 150 70 t b b b;\n"
           "#X msg 150 100 \\; pd quit;\n"
           "#X obj 250 100 >~ 2;\n"
           "#X obj 250 130 snapshot~;\n"
           "#X obj 250 160 print gt;\n"
           "#X connect 0 0 1 0;\n#X connect 0 0 6 0;\n#X connect 2 0 3 0;\n#X connect 3 0 4 0;\n"
           "#X connect 4 0 5 0;\n#X connect 6 0 7 0;\n#X connect 7 0 8 0;\n#X connect 7 1 4 0;\n"
           "#X connect 2 0 9 0;\n#X connect 9 0 10 0;\n#X connect 10 0 11 0;\n#X connect 7 2 10 0;\n";
}

// Runs a patch under `home` with the host's standard search path; returns the console.
std::string run_in_home(const Home &home, const std::string &patch, const std::string &flags, int &status) {
    std::string dir = home.path + "/patches";
    shell("mkdir -p '" + dir + "'");
    std::ofstream(dir + "/p.pd") << patch;
    status = shell("cd '" + dir + "' && HOME='" + home.path +
                   "' timeout -k 5 30 pd -batch -nrt -nosound -nogui -noprefs -stderr " + flags +
                   " -open p.pd >console.txt 2>&1 </dev/null");
    return read_text(dir + "/console.txt");
}

// How a user makes [neg~] and [>~] load, and whether they do.
struct Loading {
    const char *how;
    std::string declare, flags;
    bool loads;
};

void expect_loading(const Home &home, const std::string &folder) {
    const Loading table[] = {
        {"the folder in extra/ and nothing else", "", "", false},
        {"[declare -path vorlane]", "#X declare -path vorlane;\n", "", true},
        {"[declare -lib vorlane]", "#X declare -lib vorlane;\n", "", true},
        {"the folder on Pd's path (-path)", "", "-path '" + folder + "'", true},
        {"the library loaded at start-up (-lib vorlane)", "", "-lib vorlane", true},
    };
    for (auto &t : table) {
        int status;
        std::string console = run_in_home(home, neg_patch(t.declare), t.flags, status);
        EXPECT_EQ(status, 0) << t.how << "\n" << console;
        bool created = console.find("couldn't create") == std::string::npos;
        EXPECT_EQ(created, t.loads) << t.how << "\n" << console;
        if (t.loads) {
            EXPECT_NE(console.find("out: -3"), std::string::npos) << t.how << "\n" << console;
            EXPECT_NE(console.find("gt: 1"), std::string::npos) << t.how << "\n" << console;
        }
    }
}

// The folder holds the library, a class loader per built class (a file of its own: no link, so
// that every archiver and system keeps it), a help patch per class, the examples, the meta
// patch, the README and the LICENSE.
void expect_complete_folder(const std::string &folder) {
    const std::string ext = VLT_EXTENSION;
    EXPECT_TRUE(is_regular_file(folder + "/vorlane" + ext));
    const std::string loader = read_text(folder + "/neg~" + ext);
    EXPECT_GT(loader.size(), 1000u);
    for (auto &name : vlt::class_names(true)) {
        EXPECT_TRUE(is_regular_file(folder + "/" + name + ext)) << name << " is not a file";
        EXPECT_EQ(read_text(folder + "/" + name + ext), loader) << name << " is not the class loader";
    }
    for (const char *file : {"vorlane-meta.pd", "README.md", "LICENSE", "neg~-help.pd", "lt~-help.pd"})
        EXPECT_TRUE(exists(folder + "/" + file)) << file;
    std::string examples = read_text(VLT_SOURCE_DIR "/examples/README.txt");
    EXPECT_FALSE(examples.empty());
    EXPECT_EQ(read_text(folder + "/examples/README.txt"), examples);
    EXPECT_NE(read_text(folder + "/vorlane-meta.pd").find("VERSION 1.1"), std::string::npos);
}

}  // namespace

TEST(Install, SingleClassesLoadOnceTheFolderItselfIsOnThePath) {
    Home home;
    ASSERT_EQ(shell("cmake --install '" VLT_BINARY_DIR "' --prefix '" + home.path + "/.local' >/dev/null"), 0);
    std::string folder = home.extra() + "/vorlane";
    expect_complete_folder(folder);
    expect_loading(home, folder);
}

TEST(Package, NamedForDekenAndUnpacksIntoOneWorkingFolder) {
    std::string file = VLT_DEKEN_FILE;
    std::string base = file.substr(file.rfind('/') + 1);
    // deken's own pattern for a v1 file name, then this machine as deken names it.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(base, m, std::regex(R"(^([^\[\]\(\)]+)\[v([^\[\]\(\)]+)\]\(([^\[\]\(\)]+)\)\.dek$)")))
        << base;
    struct utsname u;
    uname(&u);
    std::string machine = u.machine;
    // deken's names for the processors the library is built for (an armhf host says armv7l).
    if (machine == "x86_64") machine = "amd64";
    else if (machine == "aarch64") machine = "arm64";
    else if (machine.rfind("armv7", 0) == 0) machine = "armv7";
    EXPECT_EQ(m[1].str(), "vorlane");
    EXPECT_EQ(m[2].str(), "1.1");
    EXPECT_EQ(m[3].str(), std::string(u.sysname) + "-" + machine + "-32");

    // deken unpacks into the first writable folder of the standard path, with whatever zip
    // implementation it has: Python's zipfile, like tcllib's, turns links into text files.
    const struct {
        const char *how, *command;
    } unpackers[] = {
        {"unzip", "unzip -q '%s'"},
        {"Python's zipfile", "python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall()' '%s'"},
    };
    for (auto &u : unpackers) {
        SCOPED_TRACE(u.how);
        Home home;
        shell("mkdir -p '" + home.extra() + "'");
        char command[4096];
        std::snprintf(command, sizeof command, u.command, file.c_str());
        ASSERT_EQ(shell("cd '" + home.extra() + "' && " + command), 0);
        FILE *ls = popen(("ls -A '" + home.extra() + "'").c_str(), "r");
        std::set<std::string> top;
        char line[1024];
        while (ls && std::fgets(line, sizeof line, ls)) top.insert(std::string(line, std::strlen(line) - 1));
        if (ls) pclose(ls);
        EXPECT_EQ(top, std::set<std::string>{"vorlane"});
        std::string folder = home.extra() + "/vorlane";
        expect_complete_folder(folder);
        expect_loading(home, folder);
    }
}
