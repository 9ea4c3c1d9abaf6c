// Block-cost spikes: what each class costs per block over a long run, not just on average. A
// dropout comes from the one block that takes too long, so for every class with a perform routine
// this reports the median cost of a block, its 99.9th percentile and the worst block, with the
// first block (where partconv~ analyses its impulse response) on its own.
//
// Every class gets a section of the DSP chain of its own (see tests/realtime/probe.h): a subpatch
// with [block~ N] holding K instances fed by one [noise~]; the preloaded probe reads the thread's
// CPU time at the marks around each section, so the machine's other load does not count. A
// section with no instances gives the baseline (the marks, the context and the source), whose
// median is subtracted before dividing by K.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "probe.h"

namespace {

struct Figures {
    std::string name;
    double median = 0, p999 = 0, worst = 0, first = 0;
    long blocks = 0;
};

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

std::string fixed(double v) {
    char text[32];
    std::snprintf(text, sizeof text, v >= 100 ? "%.0f" : "%.1f", v);
    return text;
}

// One host run at block size N: the baseline section and one section per class.
struct Noise {
    double median, p999, worst;  // of the baseline section, ns per section
};

std::vector<Figures> measure(Noise &noise_floor, const vlrt::Paths &paths, const std::vector<vlrt::Row> &rows, int block, int instances,
                             long blocks, int runs) {
    vlrt::ChainPatch patch("44100");
    const std::string context = std::to_string(block);
    auto body = [&](const std::string &box, const std::string &inlets, int count) {
        std::ostringstream b;
        // 3: the source, 4: the probe's ran marker, then the instances.
        b << "#X obj 10 100 noise~;\n#X obj 200 100 vlrt_ran~;\n";
        for (int k = 0; k < count; ++k) {
            b << "#X obj 10 " << 130 + 30 * k << " " << box << ";\n";
            for (size_t i = 0; i < inlets.size(); ++i)
                if (inlets[i] == 's') b << "#X connect 3 0 " << 5 + k << " " << i << ";\n";
        }
        return b.str();
    };
    const std::string baseline = patch.section(context, body("", "", 0));
    std::vector<std::pair<std::string, std::string>> labels;  // label, class
    for (const auto &row : rows) {
        // Classes that read an array get one (a second of noise), so that the work they do on
        // it is counted: partconv~ convolves with it, the transforms window with it.
        bool takes_array = !row.arguments.empty() && row.arguments[0][0] == "a";
        std::string box = row.name + (takes_array ? " rtA" : "");
        const std::string &inlets = takes_array ? row.arg_inlets : row.inlets;
        labels.push_back({patch.section(context, body(box, inlets, instances)), row.name});
    }
    const long period = std::max(1, block / 64);
    std::vector<float> noise(44100);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<float>((i * 7919 % 44100) / 22050.0 - 1.0) * 0.01f;
    // The run is repeated, and each block keeps its least cost over the runs: a block that costs
    // more because of what the class does costs more in every run (the inputs are the same), while
    // the machine's interruptions fall on other blocks each time.
    const std::string text = patch.finish();
    std::map<std::string, std::vector<double>> least;
    for (int run = 0; run < runs; ++run) {
        vlrt::Probe p = vlrt::run_probed(paths, text, "ticks " + std::to_string(blocks * period) + "\n",
                                         {{"rtA", noise}}, true, 3600);
        if (p.status != 0) {
            std::cerr << "the host run at N = " << block << " failed (status " << p.status << ")\n";
            for (auto &line : p.console) std::cerr << "  " << line << "\n";
            std::exit(1);
        }
        for (auto &[label, t] : p.times) {
            auto &l = least[label];
            if (run == 0) l = t;
            for (size_t i = 0; i < std::min(l.size(), t.size()); ++i) l[i] = std::min(l[i], t[i]);
        }
    }
    const auto &bt = least[baseline];
    const double base = quantile(bt, 0.5);
    noise_floor = {base, quantile(bt, 0.999), bt.empty() ? NAN : *std::max_element(bt.begin(), bt.end())};
    std::vector<Figures> figures;
    for (auto &[label, name] : labels) {
        const auto &t = least[label];
        Figures f;
        f.name = name;
        if (t.empty()) continue;
        f.first = (t[0] - base) / instances;
        std::vector<double> rest;
        for (size_t i = 1; i < t.size(); ++i) rest.push_back((t[i] - base) / instances);
        f.blocks = static_cast<long>(rest.size());
        f.median = quantile(rest, 0.5);
        f.p999 = quantile(rest, 0.999);
        f.worst = rest.empty() ? NAN : *std::max_element(rest.begin(), rest.end());
        figures.push_back(f);
    }
    return figures;
}

const char *begin_marker = "<!-- block costs -->";
const char *end_marker = "<!-- end of block costs -->";

// Puts the section between its markers in RESULTS.md, replacing an earlier one.
void write_section(const std::string &path, const std::string &section) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    size_t a = text.find(begin_marker), b = text.find(end_marker);
    std::string block = std::string(begin_marker) + "\n" + section + end_marker + "\n";
    if (a != std::string::npos && b != std::string::npos && b > a)
        text.replace(a, b + std::string(end_marker).size() + 1 - a, block);
    else
        text += "\n" + block;
    std::ofstream(path) << text;
}

}  // namespace

int main(int argc, char **argv) {
    std::string source = ".", build = "build", out, only;
    int instances = 32;
    long blocks = 5000;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--source") source = value();
        else if (a == "--build") build = value();
        else if (a == "--out") out = value();
        else if (a == "--only") only = value();
        else if (a == "--instances") instances = std::max(1, std::atoi(value().c_str()));
        else if (a == "--blocks") blocks = std::max(10L, std::atol(value().c_str()));
        else if (a == "--runs") runs = std::max(1, std::atoi(value().c_str()));
        else {
            std::cerr << "usage: vorlane-blocks --source DIR --build DIR [--out RESULTS.md] [--only REGEX]\n"
                         "                      [--instances K] [--blocks B] [--runs R]\n";
            return 2;
        }
    }
    // The host runs in a folder of its own: every path it is given must be absolute.
    char *absolute = realpath(build.c_str(), nullptr);
    if (!absolute) {
        std::cerr << build << ": no such folder\n";
        return 2;
    }
    build = absolute;
    std::free(absolute);
    vlrt::Paths paths{build + "/vorlane", build + "/vltest", build + "/vlrt"};
    std::vector<vlrt::Row> rows;
    for (auto &row : vlrt::built_rows(source))
        if (row.has_perform() && (only.empty() || std::regex_search(row.name, std::regex(only)))) rows.push_back(row);

    std::ostringstream md;
    md << "## Block cost: median, 99.9th percentile and worst block\n\n"
       << "CPU time of the host's thread per block and instance, in ns, over " << blocks << " blocks of each "
       << "size (" << 4 * instances << " instances per class at N = 64, " << instances
       << " at N = 1024, the baseline section subtracted; each block's least cost over " << runs
       << " runs of the same patch, so that the machine's interruptions, which fall on other blocks in each run, "
       << "drop out while a class's own costly blocks stay; "
       << "`vorlane-blocks`, see bench/README.md). The first block is given on its own: for partconv~ it is the "
       << "analysis of its impulse response (44100 samples here). Target: p99.9 ≤ 3 × median.\n\n"
       << "| class | N | median | p99.9 | p99.9/median | worst | first block |\n|---|---|---|---|---|---|---|\n";
    std::vector<std::string> misses;
    std::ostringstream noise;
    for (int block : {64, 1024}) {
        std::cout << "N = " << block << ": " << rows.size() << " classes, " << blocks << " blocks\n";
        // Small blocks cost little next to the clock reads around a section: more instances there.
        Noise floor{};
        const int k = block < 1024 ? 4 * instances : instances;
        auto figures = measure(floor, paths, rows, block, k, blocks, runs);
        noise << "- N = " << block << ": baseline section median " << fixed(floor.median) << " ns, p99.9 "
              << fixed(floor.p999) << " ns, worst " << fixed(floor.worst) << " ns; spread over " << k
              << " instances that is up to " << fixed((floor.p999 - floor.median) / k) << " ns (p99.9) and "
              << fixed((floor.worst - floor.median) / k) << " ns (worst) per instance of any class's figures.\n";
        for (auto &f : figures) {
            double ratio = f.median > 0 ? f.p999 / f.median : NAN;
            md << "| " << f.name << " | " << block << " | " << fixed(f.median) << " | " << fixed(f.p999) << " | "
               << fixed(ratio) << " | " << fixed(f.worst) << " | " << fixed(f.first) << " |\n";
            std::printf("  %-14s median %8.1f  p99.9 %8.1f (%5.1fx)  worst %9.1f  first %9.1f\n", f.name.c_str(),
                        f.median, f.p999, ratio, f.worst, f.first);
            if (!(ratio <= 3)) misses.push_back(f.name + " at N = " + std::to_string(block) + ": p99.9 " + fixed(f.p999) +
                                                " ns, median " + fixed(f.median) + " ns");
        }
    }
    md << "\nThe noise floor: the baseline section alone (the probe's clock reads, the context, the source), "
          "timed the same way.\n\n" << noise.str();
    md << "\nAbove target (p99.9 > 3 × median): " << (misses.empty() ? "none" : "") << "\n";
    for (auto &m : misses) md << "- " << m << "\n";
    if (!out.empty()) {
        write_section(out, md.str());
        std::cout << "wrote the block costs into " << out << "\n";
    } else {
        std::cout << md.str();
    }
    return 0;
}
