// The benchmark command: every row of the table against its vanilla equivalent and against
// [*~ 1], in the real host. CPU time of each host process comes from wait4(), instruction counts
// from callgrind; every time and count goes into measurements.json, from which report.py works
// out the figures; see README.md.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "bench.h"
#include "sample_kernels.h"

using namespace bench;

namespace {

struct Settings {
    double target = 0.25;        // CPU seconds of each timed run
    int repetitions = 5;
    double span_seconds = 300;   // audio per timed run of a signal row
    int64_t bangs = 1000000;     // bangs per instance in a timed run of a control row
    double callgrind_seconds = 0.5;
    int callgrind_instances = 16;
    int64_t callgrind_bangs = 20000;
    double callgrind_cpu = 0.5;  // at most this CPU time (without valgrind) per control run: fewer bangs
    int max_instances = 2000;
    double max_memory_kb = 2e6;  // of the objects of one run
    int jobs = 2;                // callgrind runs at a time
    bool callgrind = true;
    std::vector<int> sweep = {64, 1024, 8192, 65536};
};

constexpr int variant_count = 3;
// Indexed by the same integer that is cast to Variant, so the order must follow that enum. Index 0
// is the baseline without objects, which is why loops over measured objects start at 1.
const char *const variant_names[variant_count] = {"baseline", "ours", "vanilla"};

// One row at one block size: its calibrated instance counts and span, and the timed runs.
struct Measure {
    Measure(const Row *r, int block_size, int overlap_factor)
        : row(r), block(block_size), overlap(overlap_factor) {}
    const Row *row;
    int block, overlap;
    int64_t ticks = 0;
    int instances[variant_count] = {0, 0, 0};
    double cost[variant_count] = {0, 0, 0};  // CPU seconds per unit and instance, from the pilot
    std::vector<double> cpu[variant_count], rss_kb[variant_count];
    std::string problem;
    int id = 0;

    // Baseline and ours are present for every row; vanilla only when the row names an equivalent.
    bool has(int v) const { return v != (int)Variant::Vanilla || !row->vanilla.empty(); }
    bool dsp() const { return row->kind == Kind::Sample || row->kind == Kind::Block; }
    double units(int64_t t) const { return units_per_instance(*row, t, overlap); }
    // Spans are whole blocks of the measured context.
    int64_t step() const { return dsp() ? std::max(1, block / 64) : 1; }
};

// Rounds up to a multiple of step and never returns less than one step. For example 206718 ticks
// with step 16 become 206720, and 0 becomes 16.
int64_t round_up(int64_t x, int64_t step) { return std::max(step, (x + step - 1) / step * step); }

// Runs one variant in the host and returns its figures. The name is made of id, variant and phase
// only, so pilots of different sizes share a name, as do all repetitions. Just the first failure
// is kept in m.problem; callers check r.ok to stop.
RunResult timed(const Host &host, Measure &m, int v, int instances, int64_t ticks, const std::string &phase) {
    const PatchPlan plan{m.row, (Variant)v, instances, ticks, m.block, m.overlap};
    const std::string name = "m" + std::to_string(m.id) + "-" + variant_names[v] + "-" + phase;
    RunResult r = run_patch(host, name, patch_text(plan), false);
    if (!r.ok && m.problem.empty()) m.problem = std::string(variant_names[v]) + ": " + r.problem;
    return r;
}

// Chooses the span and the instance counts so that each timed run costs about the target: a
// pilot at a tenth of the span grows the instance count until the objects' cost stands clear of
// the noise, which gives the cost per instance.
void calibrate(const Host &host, const Settings &s, Measure &m) {
    const Kind kind = m.row->kind;
    int cap = s.max_instances;
    const int64_t full = kind == Kind::Create ? 1
                         : kind == Kind::Control ? s.bangs
                                                 : round_up((int64_t)(s.span_seconds * 44100 / 64), m.step());
    const int64_t pilot = kind == Kind::Create ? 1 : round_up(full / 10, m.step());
    const double clear = 0.2 * s.target;
    const RunResult base = timed(host, m, 0, 0, pilot, "pilot");
    if (!base.ok) return;
    double cost[variant_count] = {0, 0, 0};
    for (int v = 1; v < variant_count; ++v) {
        if (!m.has(v)) continue;
        for (int n = 1;;) {
            const RunResult r = timed(host, m, v, n, pilot, "pilot");
            if (!r.ok) return;
            const double d = r.cpu_seconds - base.cpu_seconds;
            // Objects that hold much memory are made in fewer numbers.
            const double kb_each = (double)(r.max_rss_kb - base.max_rss_kb) / n;
            if (kb_each > 0) cap = std::min(cap, std::max(1, (int)(s.max_memory_kb / kb_each)));
            if (d >= clear || n >= cap) {
                cost[v] = std::max(d, 1e-4) / (n * m.units(pilot));
                break;
            }
            const double grow = d > clear / 16 ? std::ceil(2 * clear / d) : 16;
            n = (int)std::min<double>(cap, n * grow);
        }
    }
    std::copy(cost, cost + variant_count, m.cost);
    const double worst = std::max(cost[1], cost[2]);
    m.ticks = full;
    if (kind != Kind::Create && worst * m.units(full) > s.target) {
        const double per_tick = worst * m.units(1);
        m.ticks = std::max(m.step(), (int64_t)(s.target / per_tick) / m.step() * m.step());
    }
    for (int v = 1; v < variant_count; ++v)
        if (m.has(v))
            m.instances[v] = (int)std::clamp<double>(std::lround(s.target / (cost[v] * m.units(m.ticks))), 1, cap);
}

bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The raw results as JSON, for report.py: strings, numbers and lists, nothing more.
std::string quoted(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') out += '\\', out += (char)c;
        else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else out += (char)c;
    }
    return out + "\"";
}

std::string number(double x) {
    if (!std::isfinite(x)) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

std::string list(const std::vector<double> &values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + number(values[i]);
    return out + "]";
}

std::string chain_text(const Chain &chain) {
    std::string text;
    for (size_t i = 0; i < chain.size(); ++i)
        text += (i == 0 ? "" : chain.link(i) == 2 ? " ==> " : " => ") + chain[i];
    return text;
}

// The 1, 5 and 15-minute load averages: how busy the machine was besides this run.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    return in >> one >> five >> fifteen ? one + " " + five + " " + fifteen : "unknown";
}

[[noreturn]] void usage(const char *why) {
    std::fprintf(stderr,
                 "%s\nusage: vorlane-bench --rows FILE --library DIR --vanilla DIR --work DIR --out DIR\n"
                 "         [--quick] [--only REGEX] [--no-callgrind] [--jobs N] [--repetitions N]\n"
                 "         [--target SECONDS] [--pd PATH] [--note TEXT]\n",
                 why);
    std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
    Settings s;
    Host host;
    std::string rows_path, out_dir, only, note;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--rows") rows_path = value();
        else if (a == "--library") host.library_dir = value();
        else if (a == "--vanilla") host.vanilla_dir = value();
        else if (a == "--work") host.work_dir = value();
        else if (a == "--out") out_dir = value();
        else if (a == "--pd") host.pd = value();
        else if (a == "--only") only = value();
        else if (a == "--note") note = value();
        else if (a == "--jobs") s.jobs = std::max(1, std::atoi(value().c_str()));
        else if (a == "--repetitions") s.repetitions = std::max(1, std::atoi(value().c_str()));
        else if (a == "--target") s.target = std::max(0.01, std::atof(value().c_str()));
        else if (a == "--no-callgrind") s.callgrind = false;
        else if (a == "--quick") quick = true;
        else usage(("unknown option " + a).c_str());
    }
    if (rows_path.empty() || host.library_dir.empty() || host.vanilla_dir.empty() || host.work_dir.empty() ||
        out_dir.empty())
        usage("missing a required option");
    mkdir(host.work_dir.c_str(), 0755);
    mkdir(out_dir.c_str(), 0755);
    for (std::string *path : {&rows_path, &host.library_dir, &host.vanilla_dir, &host.work_dir, &out_dir}) {
        char *full = realpath(path->c_str(), nullptr);
        if (!full) usage(("no such file or folder: " + *path).c_str());
        *path = full;
        free(full);
    }
    if (quick) {
        s.target = std::min(s.target, 0.08);
        s.repetitions = std::min(s.repetitions, 3);
        s.span_seconds = 100;
        s.bangs = 300000;
        s.callgrind_seconds = 0.25;
    }

    const std::vector<Row> rows = read_rows(rows_path);
    const std::regex only_pattern(only.empty() ? ".*" : only);
    std::vector<const Row *> selected;
    for (const Row &row : rows)
        if (only.empty() || std::regex_search(row.label, only_pattern)) selected.push_back(&row);

    // What to measure: each present row at its block size, the block-wise rows across the sweep,
    // and [*~ 1] at every block size the signal rows use.
    std::vector<std::string> status(selected.size());  // empty when measured
    std::vector<Row> references;
    references.reserve(selected.size() * (1 + s.sweep.size()));
    std::map<std::pair<int, int>, size_t> reference_of;  // (block, overlap) -> index into references
    std::vector<Measure> measures;
    std::vector<std::vector<std::pair<int, size_t>>> sizes_of(selected.size());  // (block, measure)
    for (size_t i = 0; i < selected.size(); ++i) {
        const Row &row = *selected[i];
        if (row.kind == Kind::None) { status[i] = "not measured"; continue; }
        if (!file_exists(host.library_dir + "/" + row.class_name() + ".pd_linux")) {
            status[i] = "absent";
            continue;
        }
        std::vector<int> sizes{row.block};
        if (row.kind == Kind::Block)
            for (int n : s.sweep)
                if (n != row.block) sizes.push_back(n);
        for (int n : sizes) {
            if ((row.kind == Kind::Sample || row.kind == Kind::Block) && !reference_of.count({n, row.overlap})) {
                Row reference;
                reference.label = "*~ 1";
                reference.ours = {"*~ 1"};
                reference.shared_inputs = {{"noise~"}};
                reference.block = n;
                reference.overlap = row.overlap;
                reference_of[{n, row.overlap}] = references.size();
                references.push_back(reference);
            }
            sizes_of[i].push_back({n, measures.size()});
            measures.emplace_back(&row, n, row.overlap);
        }
    }
    const size_t first_reference = measures.size();
    for (const Row &reference : references) measures.emplace_back(&reference, reference.block, reference.overlap);
    for (size_t i = 0; i < measures.size(); ++i) measures[i].id = (int)i;

    const std::string load_start = load_average();
    // What is measured: the commit, and whether the work tree differed from it when the run began.
    const std::string commit = command_output("git rev-parse --short HEAD 2>/dev/null");
    const std::string sources = commit.empty() ? "not a git work tree"
                                : "commit " + commit +
                                      (command_output("git status --porcelain --untracked-files=no 2>/dev/null").empty()
                                           ? "" : " with uncommitted changes");
    const time_t started = time(nullptr);
    std::printf("vorlane-bench: %zu measurements, %d repetitions of about %.2f s CPU each\n",
                measures.size(), s.repetitions, s.target);
    for (Measure &m : measures) {
        calibrate(host, s, m);
        if (!m.problem.empty()) std::printf("  %s [N=%d]: %s\n", m.row->label.c_str(), m.block, m.problem.c_str());
    }
    std::printf("calibrated in %ld s\n", (long)(time(nullptr) - started));
    std::fflush(stdout);

    // Repetitions visit every measurement in turn, each time in another order of its variants,
    // so that drifting machine load touches all of them alike.
    for (int rep = 0; rep < s.repetitions; ++rep) {
        for (Measure &m : measures) {
            if (!m.problem.empty()) continue;
            std::vector<int> order;
            for (int v = 0; v < variant_count; ++v)
                if (m.has(v)) order.push_back(v);
            std::rotate(order.begin(), order.begin() + (rep + m.id) % order.size(), order.end());
            for (int v : order) {
                const RunResult r = timed(host, m, v, m.instances[v], m.ticks, "run");
                if (!r.ok) break;
                m.cpu[v].push_back(r.cpu_seconds);
                m.rss_kb[v].push_back((double)r.max_rss_kb);
            }
        }
        std::printf("repetition %d of %d done at %ld s\n", rep + 1, s.repetitions, (long)(time(nullptr) - started));
        std::fflush(stdout);
    }

    // Instruction counts: a short span, fixed instance counts, at each row's own block size only;
    // identical patches run once.
    std::map<std::pair<size_t, int>, std::pair<uint64_t, double>> instructions;  // (measure, variant) -> (total, units)
    if (s.callgrind) {
        std::vector<std::pair<std::string, std::string>> patches;
        std::map<std::string, size_t> patch_index;
        std::map<std::pair<size_t, int>, size_t> run_of;
        std::map<size_t, int64_t> cg_ticks;
        for (size_t i = 0; i < measures.size(); ++i) {
            const Measure &m = measures[i];
            const bool main_size = m.block == m.row->block;
            if (!m.problem.empty() || !main_size || m.row->kind == Kind::Create) continue;
            // A control row whose bangs are dear (a window refilled point by point) takes fewer:
            // valgrind runs some fifty times slower than the host alone.
            const double dearest = s.callgrind_instances * std::max(m.cost[1], m.cost[2]);
            cg_ticks[i] = m.dsp() ? round_up((int64_t)(s.callgrind_seconds * 44100 / 64), m.step())
                                  : dearest * s.callgrind_bangs <= s.callgrind_cpu ? s.callgrind_bangs
                                  : std::max<int64_t>(100, (int64_t)(s.callgrind_cpu / dearest));
            for (int v = 0; v < variant_count; ++v) {
                if (!m.has(v)) continue;
                const PatchPlan plan{m.row, (Variant)v, v ? s.callgrind_instances : 0, cg_ticks[i], m.block, m.overlap};
                const std::string text = patch_text(plan);
                auto found = patch_index.find(text);
                if (found == patch_index.end()) {
                    found = patch_index.emplace(text, patches.size()).first;
                    patches.push_back({"cg" + std::to_string(patches.size()), text});
                }
                run_of[{i, v}] = found->second;
            }
        }
        std::printf("callgrind: %zu runs, %d at a time\n", patches.size(), s.jobs);
        std::fflush(stdout);
        const auto runs = run_callgrind_batch(host, patches, s.jobs);
        for (const auto &[i, ticks] : cg_ticks)
            for (int v = 0; v < variant_count; ++v) {
                if (!run_of.count({i, v})) continue;
                const auto &r = runs[run_of[{i, v}]];
                if (!r.ok) {
                    std::printf("  callgrind %s %s: %s\n", measures[i].row->label.c_str(), variant_names[v],
                                r.problem.c_str());
                    continue;
                }
                const int instances = v ? s.callgrind_instances : 0;
                instructions[{i, v}] = {r.instructions, instances * measures[i].units(ticks)};
            }
    }

    // Every run's CPU time and peak memory, and the callgrind totals, for report.py.
    char settings[512];
    std::snprintf(settings, sizeof settings,
                  "%d repetitions of about %.2f s CPU per run; %g s of audio per signal run, %lld bangs per "
                  "control run; callgrind: %d instances, %g s of audio or %lld bangs (fewer where they take "
                  "more than %g s CPU)",
                  s.repetitions, s.target, s.span_seconds, (long long)s.bangs, s.callgrind_instances,
                  s.callgrind_seconds, (long long)s.callgrind_bangs, s.callgrind_cpu);
    std::string json = "{\n";
    auto field = [&](const char *key, const std::string &value) { json += "  " + quoted(key) + ": " + value + ",\n"; };
    field("date", quoted(command_output("date")));
    field("processor", quoted(processor_model()));
    field("kernels", quoted(std::string(vl::chosen_kernel_variant()) +
                            " (the per-sample kernels the library chooses on this processor)"));
    field("host", quoted(command_output("'" + host.pd + "' -version 2>&1")));
    field("sources", quoted(sources));
    field("mode", quoted(quick ? "quick" : "full"));
    field("settings", quoted(settings));
    field("note", quoted(note));
    field("load_start", quoted(load_start));
    field("load_end", quoted(load_average()));
    field("seconds", number((double)(time(nullptr) - started)));
    json += "  \"measures\": [\n";
    for (size_t i = 0; i < measures.size(); ++i) {
        const Measure &m = measures[i];
        json += "    {\"label\": " + quoted(m.row->label) + ", \"block\": " + std::to_string(m.block) +
                ", \"problem\": " + quoted(m.problem) + ", \"variants\": {";
        bool first = true;
        for (int v = 0; v < variant_count; ++v) {
            if (!m.has(v)) continue;
            json += std::string(first ? "" : ", ") + "\n      " + quoted(variant_names[v]) + ": {\"instances\": " +
                    std::to_string(m.instances[v]) + ", \"units\": " + number(m.instances[v] * m.units(m.ticks)) +
                    ", \"cpu\": " + list(m.cpu[v]) + ", \"rss_kb\": " + list(m.rss_kb[v]);
            if (instructions.count({i, v}))
                json += ", \"instructions\": " + number((double)instructions[{i, v}].first) +
                        ", \"instruction_units\": " + number(instructions[{i, v}].second);
            json += "}";
            first = false;
        }
        json += "}}" + std::string(i + 1 < measures.size() ? "," : "") + "\n";
    }
    json += "  ],\n  \"rows\": [\n";
    for (size_t i = 0; i < selected.size(); ++i) {
        const Row &row = *selected[i];
        json += "    {\"label\": " + quoted(row.label) + ", \"kind\": " + quoted(kind_name(row.kind)) +
                ", \"plain\": " + (row.plain ? "true" : "false") + ", \"target\": " + number(row.target) +
                ", \"block\": " + std::to_string(row.block) + ", \"status\": " + quoted(status[i]) +
                ",\n     \"ours\": " + quoted(chain_text(row.ours)) + ", \"vanilla\": " + quoted(chain_text(row.vanilla)) +
                ",\n     \"note\": " + quoted(row.note) + ", \"why\": " + quoted(row.why) + ",\n     \"sizes\": [";
        // At each block size: the row's measure and that of [*~ 1] (null for control and creation rows).
        for (size_t k = 0; k < sizes_of[i].size(); ++k) {
            const auto [n, mi] = sizes_of[i][k];
            const bool dsp = row.kind == Kind::Sample || row.kind == Kind::Block;
            json += std::string(k ? ", " : "") + "{\"block\": " + std::to_string(n) + ", \"measure\": " +
                    std::to_string(mi) + ", \"reference\": " +
                    (dsp ? std::to_string(first_reference + reference_of.at({n, row.overlap})) : "null") + "}";
        }
        json += "]}" + std::string(i + 1 < selected.size() ? "," : "") + "\n";
    }
    json += "  ]\n}\n";
    const std::string path = out_dir + "/measurements.json";
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f || std::fputs(json.c_str(), f) < 0 || std::fclose(f) != 0) {
        std::fprintf(stderr, "vorlane-bench: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("wrote %s in %ld s\n", path.c_str(), (long)(time(nullptr) - started));
    return 0;
}
