// The real-time probe's side of a run: the class table, a patch that cuts the DSP chain into one
// section per object under test, and a run of the host with the probe preloaded. Shared by the
// real-time test and the block-cost benchmark.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "class_list.h"

namespace vlrt {

struct Row {
    std::string name, inlets, arg_inlets, outlets;
    std::vector<std::vector<std::string>> arguments;  // per position, its choices
    std::vector<std::pair<std::string, std::vector<std::string>>> messages;  // selector, first choices
    bool has_perform() const {
        return inlets.find('s') != std::string::npos || outlets.find('s') != std::string::npos;
    }
};

inline std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// The classes built in, with their rows of the fuzzer's table (which lists every class).
inline std::vector<Row> built_rows(const std::string &source_dir) {
    const auto names = vlt::class_names(true);
    const std::set<std::string> built(names.begin(), names.end());
    std::string line;
    std::vector<Row> rows;
    std::ifstream table(source_dir + "/fuzz/table.txt");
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
inline std::string word_for(const std::string &choice) {
    if (choice == "a" || choice == "s") return "rtA";
    if (choice == "f" || choice == "x") return "2";
    return choice;
}

struct Paths {
    std::string library, objects, probe;  // build/vorlane, build/vltest, build/vlrt
};

struct Probe {
    struct Call {
        std::string label, kind, where;
        long tick;
    };
    std::vector<Call> calls;
    std::map<std::string, long> sections;              // label -> sections run
    std::map<std::string, std::vector<double>> times;  // label -> ns of each section that ran
    long ticks = 0, dropped = 0;
    int status = -1;
    std::vector<std::string> console;
};

inline void write_raw(const std::string &path, const std::vector<float> &values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(float));
}

// Runs a patch with the probe preloaded; the patch uses [vltest_driver case.script]. With
// `timing`, the sections holding a [vlrt_ran~] are timed in CPU time of the thread.
inline Probe run_probed(const Paths &paths, const std::string &patch, const std::string &script,
                        const std::map<std::string, std::vector<float>> &fills = {}, bool timing = false,
                        int timeout_seconds = 120) {
    char pattern[] = "/tmp/vlrt-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::ofstream(dir + "/case.pd") << patch;
    std::ostringstream full;
    full << script;
    for (auto &f : fills) {
        write_raw(dir + "/" + f.first + ".raw", f.second);
        full << "fill " << f.first << " " << f.first << ".raw\n";
    }
    std::ofstream(dir + "/case.script") << full.str();
    // Only pd itself gets the probe (not the shell or timeout, whose exit would write a report).
    std::string cmd = "cd '" + dir + "' && timeout -k 5 " + std::to_string(timeout_seconds) + " env LD_PRELOAD='" +
                      paths.probe + "/libvlrt_shim.so' VLRT_REPORT=report.txt " + (timing ? "VLRT_TIMING=1 " : "") +
                      "pd -batch -nrt -nosound -nogui -noprefs -nostdpath -stderr -path '" + paths.library +
                      "' -path '" + paths.objects + "' -path '" + paths.probe +
                      "' -lib vorlane -lib vltest -lib vlrt -open case.pd > console.txt 2>&1";
    Probe p;
    int raw = std::system(cmd.c_str());
    p.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream console(dir + "/console.txt");
    std::string line;
    while (std::getline(console, line)) p.console.push_back(line);
    std::ifstream report(dir + "/report.txt");
    while (std::getline(report, line)) {
        std::istringstream words(line);
        std::string what, label;
        words >> what;
        if (what == "call") {
            Probe::Call c;
            words >> c.label >> c.tick >> c.kind;
            std::getline(words, c.where);
            p.calls.push_back(c);
        } else if (what == "sections") {
            words >> label >> p.sections[label];
        } else if (what == "time") {
            words >> label;
            double ns;
            while (words >> ns) p.times[label].push_back(ns);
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

    explicit ChainPatch(const std::string &array_size = "1024") {
        text << "#N canvas 0 0 900 700 12;\n";
        add("#X obj 10 10 vltest_driver case.script;");
        text << "#N canvas 0 0 300 200 holder 0;\n#X obj 10 10 table rtA " << array_size << ";\n#X restore 10 40 pd holder;\n";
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

}  // namespace vlrt
