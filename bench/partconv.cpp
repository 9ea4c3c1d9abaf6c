// partconv~ against a plain loop of exactly its multiply-adds (partconv_plain.cpp, compiled as the
// library is), measured in the same run: the per-block time at N = 1024 with a 10-second impulse
// response (441000 samples, P = 431) and its real-time factor, the cost per partition and bin for
// P = 1 ... 1000, and the analysis block on its own. partconv~ runs in the real host; the plain
// loop runs in this process on data of the same size. See README.md.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "bench.h"

void partconv_plain_block(const float *history_re, const float *history_im, size_t partitions, size_t n,
                          const float *spectra_re, const float *spectra_im, float *re, float *im);

using namespace bench;

namespace {

constexpr int block = 1024;
constexpr double sample_rate = 44100, tick_ms = 1000.0 * 64 / sample_rate;
constexpr double block_seconds = block / sample_rate;
constexpr int64_t main_length = 441000;

double cpu_now() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

double median(std::vector<double> x) {
    if (x.empty()) return NAN;
    std::sort(x.begin(), x.end());
    const size_t n = x.size();
    return n % 2 ? x[n / 2] : 0.5 * (x[n / 2 - 1] + x[n / 2]);
}

// The plain loop on P x N samples of history and spectra (finite values, as partconv~ sees from
// a transform), `blocks` times.
struct PlainData {
    size_t partitions;
    std::vector<float> hr, hi, cr, ci, re, im;
    explicit PlainData(size_t p)
        : partitions(p), hr(p * block), hi(p * block), cr(p * block), ci(p * block), re(block), im(block) {
        uint32_t seed = 1;
        for (auto *v : {&hr, &hi, &cr, &ci})
            for (auto &x : *v) {
                seed = seed * 1664525u + 1013904223u;
                x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            }
    }
    void run(int64_t blocks) {
        for (int64_t b = 0; b < blocks; ++b)
            partconv_plain_block(hr.data(), hi.data(), partitions, block, cr.data(), ci.data(), re.data(), im.data());
    }
};

// CPU seconds per block of the plain loop, timed over about `target` seconds.
double plain_per_block(size_t partitions, double target) {
    PlainData d(partitions);
    d.run(2);
    int64_t blocks = 1;
    for (;;) {
        const double start = cpu_now();
        d.run(blocks);
        const double spent = cpu_now() - start;
        if (spent >= target || blocks > (int64_t)1e9) return spent / blocks;
        blocks = spent > target / 100 ? (int64_t)(blocks * 1.2 * target / spent) + 1 : blocks * 10;
    }
}

// A patch: `instances` partconv~ on one array of `length` samples, fed by two noise~, in a
// subpatch of N = 1024, for `blocks` blocks. Banged: [bang~] marks them for a new analysis after
// every block, so every block analyses. No instances: the baseline.
std::string patch(int64_t length, int instances, int64_t blocks, bool banged) {
    std::string inner = "#N canvas 0 0 640 480 bench 0;\n#X obj 10 10 block~ " + std::to_string(block) +
                        ";\n#X obj 10 40 array define bench-ir " + std::to_string(length) +
                        ";\n#X obj 10 70 noise~;\n#X obj 100 70 noise~;\n#X obj 200 10 bang~;\n";
    std::string connections;
    for (int i = 0; i < instances; ++i) {
        const std::string index = std::to_string(5 + i);
        inner += "#X obj 10 100 partconv~ bench-ir;\n";
        connections += "#X connect 2 0 " + index + " 0;\n#X connect 3 0 " + index + " 1;\n";
        if (banged) connections += "#X connect 4 0 " + index + " 0;\n";
    }
    char delay[64];
    std::snprintf(delay, sizeof delay, "%.6f", (blocks * (block / 64) + 0.5) * tick_ms);
    return "#N canvas 0 0 640 480 12;\n#X obj 10 10 loadbang;\n"
           "#X msg 10 40 \\; bench-ir const 0.001 \\; pd dsp 1;\n#X obj 10 70 delay " +
           std::string(delay) + ";\n#X msg 10 100 \\; pd quit;\n" + inner + connections +
           "#X restore 200 10 pd bench;\n#X connect 0 0 1 0;\n#X connect 0 0 2 0;\n#X connect 2 0 3 0;\n";
}

// The host's figures for one impulse-response length: with S the steady cost over B blocks (one
// analysis included) and G the cost over B' banged blocks (each analyses), both less their
// baselines, S = B p + a and G = B' (p + a), which gives the per-block cost p and the analysis a.
struct Point {
    int64_t length = 0;
    size_t partitions = 0;
    int instances = 1;
    int64_t blocks = 0, banged_blocks = 0;
    std::vector<double> steady, banged, plain;  // per repetition: p, a (per instance), plain p
};

RunResult host_run(const Host &host, const std::string &name, const std::string &text) {
    RunResult r = run_patch(host, name, text, false);
    if (!r.ok) {
        std::fprintf(stderr, "partconv bench: %s: %s\n", name.c_str(), r.problem.c_str());
        std::exit(1);
    }
    return r;
}

void measure(const Host &host, Point &pt, int repetition, double target) {
    const std::string tag = std::to_string(pt.length) + "-" + std::to_string(repetition);
    const double base = host_run(host, "pc-base-" + tag, patch(pt.length, 0, pt.blocks, false)).cpu_seconds;
    const double ours = host_run(host, "pc-ours-" + tag, patch(pt.length, pt.instances, pt.blocks, false)).cpu_seconds;
    const double base_b = host_run(host, "pc-base-b-" + tag, patch(pt.length, 0, pt.banged_blocks, true)).cpu_seconds;
    const double banged =
        host_run(host, "pc-banged-" + tag, patch(pt.length, pt.instances, pt.banged_blocks, true)).cpu_seconds;
    const double s = (ours - base) / pt.instances, g = (banged - base_b) / pt.instances;
    const double p = (s - g / pt.banged_blocks) / (pt.blocks - 1);
    pt.steady.push_back(p);
    pt.banged.push_back(g / pt.banged_blocks - p);
    pt.plain.push_back(plain_per_block(pt.partitions, target));
}

// Instructions per block under callgrind, from the difference of two spans (which removes the
// host's start, the analysis and, for the host, nothing of the sources: the baseline does that).
struct Counts {
    double ours = NAN, plain = NAN;
};

uint64_t callgrind_of(const Host &host, const std::string &name, const std::string &text) {
    RunResult r = run_patch(host, name, text, true);
    return r.ok ? r.instructions : 0;
}

uint64_t callgrind_plain(const Host &host, const std::string &self, size_t partitions, int64_t blocks) {
    const std::string out = host.work_dir + "/pc-plain-" + std::to_string(blocks) + ".callgrind";
    const std::string cmd = "valgrind --tool=callgrind --callgrind-out-file=" + out + " '" + self + "' --plain " +
                            std::to_string(partitions) + " " + std::to_string(blocks) + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return 0;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) return std::stoull(line.substr(line.find(':') + 1));
    return 0;
}

Counts callgrind_counts(const Host &host, const std::string &self, size_t partitions) {
    Counts c;
    const int64_t b1 = 20, b2 = 60;
    const double ours1 = (double)callgrind_of(host, "pc-cg-ours-1", patch(main_length, 1, b1, false)),
                 ours2 = (double)callgrind_of(host, "pc-cg-ours-2", patch(main_length, 1, b2, false)),
                 base1 = (double)callgrind_of(host, "pc-cg-base-1", patch(main_length, 0, b1, false)),
                 base2 = (double)callgrind_of(host, "pc-cg-base-2", patch(main_length, 0, b2, false));
    if (ours1 > 0 && ours2 > 0 && base1 > 0 && base2 > 0) c.ours = ((ours2 - base2) - (ours1 - base1)) / (b2 - b1);
    const double p1 = (double)callgrind_plain(host, self, partitions, b1),
                 p2 = (double)callgrind_plain(host, self, partitions, b2);
    if (p1 > 0 && p2 > 0) c.plain = (p2 - p1) / (b2 - b1);
    return c;
}

[[noreturn]] void usage(const char *why) {
    std::fprintf(stderr,
                 "%s\nusage: vorlane-bench-partconv --library DIR --work DIR --out FILE [--quick] [--repetitions N]\n"
                 "         [--no-callgrind] [--pd PATH]\n"
                 "       vorlane-bench-partconv --plain P BLOCKS   (the plain loop alone, for callgrind)\n",
                 why);
    std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::string(argv[1]) == "--plain") {
        PlainData d(std::strtoul(argv[2], nullptr, 10));
        d.run(std::strtoll(argv[3], nullptr, 10));
        return d.re[0] == 12345.0f;  // keeps the result alive
    }
    Host host;
    std::string out;
    int repetitions = 5;
    double target = 0.3;
    bool callgrind = true, quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--library") host.library_dir = value();
        else if (a == "--work") host.work_dir = value();
        else if (a == "--out") out = value();
        else if (a == "--pd") host.pd = value();
        else if (a == "--repetitions") repetitions = std::max(1, std::atoi(value().c_str()));
        else if (a == "--no-callgrind") callgrind = false;
        else if (a == "--quick") quick = true;
        else usage(("unknown option " + a).c_str());
    }
    if (host.library_dir.empty() || host.work_dir.empty() || out.empty()) usage("missing a required option");
    mkdir(host.work_dir.c_str(), 0755);
    for (std::string *path : {&host.library_dir, &host.work_dir}) {
        char *full = realpath(path->c_str(), nullptr);
        if (!full) usage(("no such folder: " + *path).c_str());
        *path = full;
        free(full);
    }
    host.vanilla_dir = host.work_dir;
    if (quick) repetitions = std::min(repetitions, 3), target = 0.1;
    char self[4096];
    const ssize_t self_length = readlink("/proc/self/exe", self, sizeof self - 1);
    self[self_length > 0 ? self_length : 0] = 0;

    // The main point first, then the sweep over P.
    std::vector<Point> points;
    std::vector<size_t> sweep = {1, 2, 4, 8, 16, 32, 64, 128, 256, 431, 512, 1000};
    if (quick) sweep = {1, 8, 64, 431, 1000};
    for (size_t p : sweep) {
        Point pt;
        pt.partitions = p;
        pt.length = p == 431 ? main_length : (int64_t)p * block;
        // Small responses in several instances, so that their cost stands clear of the host's;
        // together they stay in the caches as the plain loop's data does.
        pt.instances = (int)std::max<size_t>(1, 64 / p);
        const double guess = 0.25e-9 * block * p * pt.instances;  // seconds per block, steady
        pt.blocks = std::clamp<int64_t>((int64_t)(target / guess), 200, 200000);
        pt.banged_blocks = std::clamp<int64_t>((int64_t)(target / (guess * 20)), 30, 20000);
        points.push_back(pt);
    }
    const time_t started = time(nullptr);
    for (int rep = 0; rep < repetitions; ++rep) {
        for (Point &pt : points) measure(host, pt, rep, target / 2);
        std::printf("repetition %d of %d done at %ld s\n", rep + 1, repetitions, (long)(time(nullptr) - started));
        std::fflush(stdout);
    }
    Counts counts;
    if (callgrind) counts = callgrind_counts(host, self, 431);

    std::string report;
    auto line = [&](const char *format, auto... values) {
        char text[512];
        std::snprintf(text, sizeof text, format, values...);
        report += text;
        report += "\n";
    };
    line("# partconv~ against a plain loop of its multiply-adds");
    line("");
    line("%s; %s; %s; %d repetitions (medians), %s.", command_output("date").c_str(), processor_model().c_str(),
         command_output("'" + host.pd + "' -version 2>&1").c_str(), repetitions, quick ? "quick" : "full");
    line("");
    line("partconv~ runs in `pd -batch` inside `[block~ 1024]` at 44100 Hz, fed by two `[noise~]`, on an");
    line("`[array define]` filled with `const 0.001`; its cost per block is the CPU time of the host less");
    line("that of the same patch without it (from wait4()), with the analysis separated by a second run");
    line("in which `[bang~]` makes every block analyse. The plain loop (bench/partconv_plain.cpp, the");
    line("library's compiler flags) runs in the benchmark process on P x 1024 samples of history and");
    line("spectra, between the host runs of each repetition. Small P use several instances (all on");
    line("one array) so that their cost stands clear of the host's.");
    line("");
    const Point &main_point = *std::find_if(points.begin(), points.end(), [](const Point &p) { return p.partitions == 431; });
    const double ours = median(main_point.steady), plain = median(main_point.plain), analysis = median(main_point.banged);
    line("## 10-second impulse response (441000 samples, P = 431), N = 1024");
    line("");
    line("| | per block | real-time factor |");
    line("|---|---|---|");
    line("| partconv~ (host) | %.1f us | %.0f x |", ours * 1e6, block_seconds / ours);
    line("| plain loop (same run) | %.1f us | %.0f x |", plain * 1e6, block_seconds / plain);
    line("| partconv~ / plain loop | %.2f | |", ours / plain);
    line("| analysis block (extra, per trigger) | %.2f ms | %.1f blocks of real time |", analysis * 1e3,
         analysis / block_seconds);
    if (callgrind)
        line("| instructions per block (callgrind): partconv~ / plain | %.0f / %.0f | |", counts.ours, counts.plain);
    line("");
    line("## Cost per partition and bin (per block / (P x 1024)), N = 1024");
    line("");
    line("| P | instances | partconv~ ns | plain loop ns | ratio | partconv~ per block | analysis per trigger |");
    line("|---|---|---|---|---|---|---|");
    for (const Point &pt : points) {
        const double units = (double)pt.partitions * block, o = median(pt.steady), q = median(pt.plain);
        line("| %zu | %d | %.3f | %.3f | %.2f | %.1f us | %.2f ms |", pt.partitions, pt.instances, o / units * 1e9,
             q / units * 1e9, o / q, o * 1e6, median(pt.banged) * 1e3);
    }
    line("");
    line("Targets: at least 100 x real time for the 10-second response, and within 1.5 x of the plain loop.");
    line("%s", ours <= block_seconds / 100 && ours <= 1.5 * plain ? "Both met in this run." : "MISSED in this run.");
    std::fputs(report.c_str(), stdout);
    std::ofstream(out) << report;
    std::printf("\nwrote %s in %ld s\n", out.c_str(), (long)(time(nullptr) - started));
    return 0;
}
