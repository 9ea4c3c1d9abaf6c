// Nothing on the audio path allocates, locks or makes a system call that can block. Every built
// class with a perform routine runs in the real host with the probe preloaded (see
// tests/realtime/), each instance in a section of the DSP chain of its own, in the contexts that
// matter, with a bound array, and with messages and an array resize arriving between ticks. The
// only calls allowed are the allocations of partconv~'s analysis, in the block after a trigger.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "harness.h"

namespace {

const std::string probe_dir = VLT_BINARY_DIR "/vlrt";

struct Row {
    std::string name, inlets, arg_inlets, outlets;
    std::vector<std::vector<std::string>> arguments;  // per position, its choices
    std::vector<std::pair<std::string, std::vector<std::string>>> messages;  // selector, first choices
};

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// The classes whose unit exists, with their rows of the fuzzer's table (which lists every class).
std::vector<Row> built_rows() {
    std::set<std::string> built;
    std::ifstream list(VLT_SOURCE_DIR "/src/core/classes.txt");
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, setup, unit;
        words >> name >> setup >> unit;
        if (std::ifstream(VLT_SOURCE_DIR "/src/" + unit + ".cpp")) built.insert(name);
    }
    std::vector<Row> rows;
    std::ifstream table(VLT_SOURCE_DIR "/fuzz/table.txt");
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        Row row;
        std::string arguments, messages;
        words >> row.name >> row.inlets >> row.arg_inlets >> row.outlets >> arguments >> messages;
        if (!built.count(row.name)) continue;
        if (row.arg_inlets == "=") row.arg_inlets = row.inlets;
        if (arguments != "-")
            for (auto &position : split(arguments, ',')) row.arguments.push_back(split(position, '|'));
        if (messages != "-")
            for (auto &m : split(messages, ',')) {
                auto parts = split(m, ':');
                std::vector<std::string> firsts;
                for (size_t i = 1; i < parts.size(); ++i) firsts.push_back(split(parts[i], '|')[0]);
                row.messages.push_back({parts[0], firsts});
            }
        rows.push_back(row);
    }
    return rows;
}

// A concrete word for a table position: array positions get the bound array.
std::string word_for(const std::string &choice) {
    if (choice == "a" || choice == "s") return "rtA";
    if (choice == "f" || choice == "x") return "2";
    return choice;
}

struct Probe {
    struct Call {
        std::string label, kind, where;
        long tick;
    };
    std::vector<Call> calls;
    std::map<std::string, long> sections;
    long ticks = 0, dropped = 0;
    int status = -1;
    std::vector<std::string> console;
};

// Runs a patch with the probe preloaded; the patch uses [vltest_driver case.script].
Probe run_probed(const std::string &patch, const std::string &script,
                 const std::map<std::string, std::vector<float>> &fills = {}) {
    char pattern[] = "/tmp/vlrt-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::ofstream(dir + "/case.pd") << patch;
    std::ostringstream full;
    full << script;
    for (auto &f : fills) {
        vlt::write_floats(dir + "/" + f.first + ".raw", f.second);
        full << "fill " << f.first << " " << f.first << ".raw\n";
    }
    std::ofstream(dir + "/case.script") << full.str();
    // Only pd itself gets the probe (not the shell or timeout, whose exit would write a report).
    std::string cmd = "cd '" + dir + "' && timeout -k 5 120 env LD_PRELOAD='" + probe_dir +
                      "/libvlrt_shim.so' VLRT_REPORT=report.txt pd -batch -nrt -nosound -nogui -noprefs "
                      "-nostdpath -stderr -path '" + vlt::build_dir() + "' -path '" VLT_BINARY_DIR "/vltest' -path '" +
                      probe_dir + "' -lib vorlane -lib vltest -lib vlrt -open case.pd > console.txt 2>&1";
    Probe p;
    int raw = std::system(cmd.c_str());
    p.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream console(dir + "/console.txt");
    std::string line;
    while (std::getline(console, line)) p.console.push_back(line);
    std::ifstream report(dir + "/report.txt");
    while (std::getline(report, line)) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "call") {
            Probe::Call c;
            words >> c.label >> c.tick >> c.kind;
            std::getline(words, c.where);
            p.calls.push_back(c);
        } else if (what == "sections") {
            std::string label;
            long n;
            words >> label >> n;
            p.sections[label] = n;
        } else if (what == "ticks") {
            words >> p.ticks;
        } else if (what == "dropped") {
            words >> p.dropped;
        }
    }
    if (!std::getenv("VLT_KEEP")) std::system(("rm -rf '" + dir + "'").c_str());
    return p;
}

// A patch whose top level chains marks and subpatches in series: mark "s0" (first), pd s0,
// mark "s1", pd s1, ..., mark "end" (last). Each subpatch is a context of its own with [block~]
// and is ordered after the mark before it by its signal inlet.
struct ChainPatch {
    std::ostringstream text;
    int objects = 0, sections = 0;
    std::vector<std::string> connections;
    int previous = -1;

    ChainPatch() {
        text << "#N canvas 0 0 900 700 12;\n";
        add("#X obj 10 10 vltest_driver case.script;");
        text << "#N canvas 0 0 300 200 holder 0;\n#X obj 10 10 table rtA 1024;\n#X restore 10 40 pd holder;\n";
        ++objects;
        previous = add("#X obj 10 70 noise~;");
    }
    int add(const std::string &line) {
        text << line << "\n";
        return objects++;
    }
    void chain(int object) {
        connections.push_back("#X connect " + std::to_string(previous) + " 0 " + std::to_string(object) + " 0;");
        previous = object;
    }
    // `body` is the subpatch's lines after inlet~ (0), outlet~ (1) and block~ (2).
    std::string section(const std::string &block, const std::string &body) {
        std::string label = "s" + std::to_string(sections++);
        chain(add("#X obj 10 100 vlrt_mark~ " + label + (label == "s0" ? " first;" : ";")));
        text << "#N canvas 0 0 600 400 " << label << " 0;\n#X obj 10 10 inlet~;\n#X obj 10 40 outlet~;\n"
             << "#X obj 10 70 block~ " << block << ";\n"
             << body << "#X restore 10 130 pd " << label << ";\n";
        chain(objects++);
        return label;
    }
    std::string finish() {
        chain(add("#X obj 10 160 vlrt_mark~ end last;"));
        for (auto &c : connections) text << c << "\n";
        return text.str();
    }
};

// The body of a section: the object, a noise source into each signal inlet, a receiver into
// every inlet (named <label>_<inlet>).
std::string instance_body(const std::string &box, const std::string &inlets, const std::string &receiver_prefix) {
    std::ostringstream body;
    body << "#X obj 10 100 " << box << ";\n";
    int next = 4;
    for (size_t i = 0; i < inlets.size(); ++i) {
        if (inlets[i] == 's') {
            body << "#X obj 10 10 noise~;\n#X connect " << next++ << " 0 3 " << i << ";\n";
        }
        body << "#X obj 200 10 r " << receiver_prefix << "_" << i << ";\n#X connect " << next++ << " 0 3 " << i << ";\n";
    }
    return body.str();
}

struct Context {
    int block, overlap;
};

class RealTime : public ::testing::TestWithParam<Context> {};

TEST_P(RealTime, NothingOnTheAudioPathAllocatesLocksOrBlocks) {
    const Context ctx = GetParam();
    const std::string block = std::to_string(ctx.block) + " " + std::to_string(ctx.overlap);
    const long period = std::max(1, ctx.block / ctx.overlap / 64);  // ticks between blocks
    const long ticks = 20 * period + 60;
    ChainPatch patch;
    std::ostringstream script;
    struct Instance {
        std::string label, box;
        std::set<long> triggers;  // ticks of the messages it was sent
    };
    std::vector<Instance> instances;
    long tick = 5;
    auto next_tick = [&] { return tick = 5 + (tick + period) % (ticks - 10); };
    for (const Row &row : built_rows()) {
        if (row.inlets.find('s') == std::string::npos && row.outlets.find('s') == std::string::npos) continue;
        std::vector<std::string> forms = {row.name};
        if (!row.arguments.empty()) {
            std::string with = row.name;
            for (auto &position : row.arguments) with += " " + word_for(position[0]);
            forms.push_back(with);
        }
        for (size_t f = 0; f < forms.size(); ++f) {
            const std::string &inlets = f ? row.arg_inlets : row.inlets;
            std::string prefix = "rt" + std::to_string(patch.sections);
            Instance inst{patch.section(block, instance_body(forms[f], inlets, prefix)), forms[f], {0}};
            // Every message it understands into the left inlet, a float into every inlet.
            for (auto &m : row.messages) {
                std::string text = m.first;
                for (auto &w : m.second) text += " " + word_for(w);
                inst.triggers.insert(next_tick());
                script << "at " << tick << " " << prefix << "_0 " << text << "\n";
            }
            for (size_t i = 0; i < inlets.size(); ++i) {
                inst.triggers.insert(next_tick());
                script << "at " << tick << " " << prefix << "_" << i << " 3\n";
            }
            instances.push_back(inst);
        }
    }
    ASSERT_FALSE(instances.empty());
    // The bound array changes size while DSP runs.
    const long resize_tick = ticks / 2;
    script << "at " << resize_tick << " rtA resize 3000\nticks " << ticks << "\n";
    std::vector<float> noise(1024);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<float>((i * 7919 % 1024) / 512.0 - 1.0);
    Probe p = run_probed(patch.finish(), script.str(), {{"rtA", noise}});

    ASSERT_EQ(p.status, 0) << vlt::listed(p.console);
    EXPECT_EQ(vlt::count_containing(p.console, "couldn't create"), 0) << vlt::listed(p.console);
    EXPECT_GE(p.ticks, ticks);
    EXPECT_EQ(p.dropped, 0);
    for (auto &inst : instances) EXPECT_GE(p.sections[inst.label], ticks) << inst.box << " never ran";

    std::map<std::string, const Instance *> by_label;
    for (auto &inst : instances) by_label[inst.label] = &inst;
    for (auto &call : p.calls) {
        auto found = by_label.find(call.label);
        std::string who = found == by_label.end() ? call.label : found->second->box;
        // partconv~ analyses its impulse response in the first block after a trigger (creation,
        // DSP start, a message, a change of the array), and only there may it allocate.
        bool allocator = call.kind.find("alloc") != std::string::npos || call.kind.find("new") != std::string::npos ||
                         call.kind.find("delete") != std::string::npos || call.kind == "free";
        if (found != by_label.end() && who.rfind("partconv~", 0) == 0 && allocator) {
            std::set<long> triggers = found->second->triggers;
            triggers.insert(resize_tick);
            bool after_trigger = false;
            for (long t : triggers) after_trigger |= call.tick >= t && call.tick <= t + period + 1;
            if (after_trigger) continue;
        }
        ADD_FAILURE() << who << " [" << ctx.block << " " << ctx.overlap << "]: " << call.kind << " at tick " << call.tick
                      << " from " << call.where;
    }
}

INSTANTIATE_TEST_SUITE_P(Contexts, RealTime,
                         ::testing::Values(Context{64, 1}, Context{64, 4}, Context{1024, 1}, Context{1024, 4}),
                         [](const auto &info) {
                             return "Block" + std::to_string(info.param.block) + "Overlap" +
                                    std::to_string(info.param.overlap);
                         });

// The probe itself: a perform routine that allocates, locks or posts is caught and named, and a
// vanilla object beside it is not.
TEST(RealTimeProbe, CatchesPlantedFaultsAndNamesTheirSection) {
    ChainPatch patch;
    std::string clean = patch.section("64", "#X obj 10 100 *~ 2;\n#X obj 10 10 noise~;\n#X connect 4 0 3 0;\n");
    std::map<std::string, std::string> planted;  // label -> kind
    for (std::string kind : {"alloc", "lock", "post"})
        planted[patch.section("64", "#X obj 10 100 vlrt_fault~ " + kind + ";\n")] = kind;
    Probe p = run_probed(patch.finish(), "ticks 20\n");
    ASSERT_EQ(p.status, 0) << vlt::listed(p.console);
    std::map<std::string, std::set<std::string>> kinds;
    for (auto &call : p.calls) kinds[call.label].insert(call.kind);
    EXPECT_TRUE(kinds[clean].empty());
    for (auto &[label, kind] : planted) {
        ASSERT_FALSE(kinds[label].empty()) << kind << " was not seen";
        if (kind == "alloc") {
            EXPECT_TRUE(kinds[label].count("malloc") && kinds[label].count("free"));
        }
        if (kind == "lock") {
            EXPECT_TRUE(kinds[label].count("pthread_mutex_lock"));
        }
        if (kind == "post") {
            bool wrote = false;
            for (const char *io : {"write", "fputs", "fprintf", "vfprintf", "fwrite"}) wrote |= kinds[label].count(io) > 0;
            EXPECT_TRUE(wrote) << vlt::listed({kinds[label].begin(), kinds[label].end()});
        }
    }
    EXPECT_GE(p.sections[clean], 20);
}

}  // namespace
