// The benchmark command: every row of the table against its vanilla equivalent and against
// [*~ 1], in the real host. CPU time of each host process comes from wait4(), instruction counts
// from callgrind; see README.md.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>
#include <string>

#include "bench.h"
#include "sample_kernels.h"

using namespace bench;

namespace {

// Defaults for a full run. Command-line options replace some of them, and --quick lowers the
// timing and span values after parsing. The counts for callgrind are separate because those runs
// are not calibrated.
struct Settings {
    double target = 0.25;        // CPU seconds of each timed run
    int repetitions = 5;
    double span_seconds = 300;   // audio per timed run of a signal row
    int64_t bangs = 1000000;     // bangs per instance in a timed run of a control row
    double callgrind_seconds = 0.5;
    int callgrind_instances = 16;
    int64_t callgrind_bangs = 20000;
    int max_instances = 2000;
    double max_memory_kb = 2e6;  // of the objects of one run
    int jobs = 2;                // callgrind runs at a time
    bool callgrind = true;
    // Block sizes at which block-wise rows are measured besides their own. Each is a multiple of
    // 64, so a block is a whole number of ticks.
    std::vector<int> sweep = {64, 1024, 8192, 65536};
};

constexpr int variant_count = 3;
// Indexed by the same integer that is cast to Variant, so the order must follow that enum. Index 0
// is the baseline without objects, which is why loops over measured objects start at 1.
const char *const variant_names[variant_count] = {"baseline", "ours", "vanilla"};

// One row at one block size: its calibrated instance counts and span, and the timed runs.
struct Measure {
    // Keeps a plain pointer to the row, so the vector that holds the row must outlive the measure
    // and must not reallocate.
    Measure(const Row *r, int block_size, int overlap_factor)
        : row(r), block(block_size), overlap(overlap_factor) {}
    const Row *row;
    int block, overlap;
    // Length of each timed run in ticks. For signal rows a tick is 64 samples at 44100 Hz, for
    // control rows it counts bangs, and for creation rows it stays 1.
    int64_t ticks = 0;
    int instances[variant_count] = {0, 0, 0};
    // One entry per successful repetition, in repetition order, so entry i of a variant pairs with
    // entry i of the baseline.
    std::vector<double> cpu[variant_count], rss_kb[variant_count];
    // The first failure of any timed run. Once it is set, the measure is skipped by the
    // repetitions and callgrind, and figure_of gives no figure for it.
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
    // Shared by both variants and only ever lowered, so a memory limit found for one also bounds
    // the other.
    int cap = s.max_instances;
    // With 300 s of audio this is 206718 ticks before rounding to whole blocks.
    const int64_t full = kind == Kind::Create ? 1
                         : kind == Kind::Control ? s.bangs
                                                 : round_up((int64_t)(s.span_seconds * 44100 / 64), m.step());
    const int64_t pilot = kind == Kind::Create ? 1 : round_up(full / 10, m.step());
    // The extra CPU time over the baseline that a pilot must show to be believed: 0.05 s for a
    // target of 0.25 s.
    const double clear = 0.2 * s.target;
    const RunResult base = timed(host, m, 0, 0, pilot, "pilot");
    // timed() has already stored the problem, so returning with zero ticks and counts is enough
    // for main to skip this measure.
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
            // At 50000 KB per object the limit of 2e6 KB allows 40 instances. The inner max keeps
            // the cap at 1 or more, which the clamp below relies on. If the cap falls to n or
            // lower, the next test ends the loop.
            if (kb_each > 0) cap = std::min(cap, std::max(1, (int)(s.max_memory_kb / kb_each)));
            if (d >= clear || n >= cap) {
                // Noise can make the difference zero or negative. The floor keeps the cost
                // positive, since the instance count is later found by dividing by it.
                cost[v] = std::max(d, 1e-4) / (n * m.units(pilot));
                break;
            }
            // Aims at twice the clear margin. With clear = 0.05 and d = 0.03 the factor is
            // ceil(3.33) = 4. A difference below a sixteenth of the margin says too little to
            // extrapolate from, so n grows 16-fold. As d is below clear here, the factor is at
            // least 3 and n rises until it reaches the cap.
            const double grow = d > clear / 16 ? std::ceil(2 * clear / d) : 16;
            n = (int)std::min<double>(cap, n * grow);
        }
    }
    // A variant the row lacks still has cost 0 and does not affect the maximum.
    const double worst = std::max(cost[1], cost[2]);
    m.ticks = full;
    // Even one instance of the dearer variant would overrun the target, so the span is shortened,
    // rounded down to whole blocks. At 1e-5 s per tick and a target of 0.25 s, about 25000 ticks
    // become 24992 with step 16. Both variants keep the same span.
    if (kind != Kind::Create && worst * m.units(full) > s.target) {
        const double per_tick = worst * m.units(1);
        m.ticks = std::max(m.step(), (int64_t)(s.target / per_tick) / m.step() * m.step());
    }
    for (int v = 1; v < variant_count; ++v)
        if (m.has(v))
            m.instances[v] = (int)std::clamp<double>(std::lround(s.target / (cost[v] * m.units(m.ticks))), 1, cap);
}

// Takes a copy because it sorts. An even count averages the two middle values, and an empty list
// gives 0.
double median(std::vector<double> x) {
    if (x.empty()) return 0;
    std::sort(x.begin(), x.end());
    const size_t n = x.size();
    return n % 2 ? x[n / 2] : 0.5 * (x[n / 2 - 1] + x[n / 2]);
}

// Cost per unit and instance: the difference of the medians; the noise is the median absolute
// deviation of the per-repetition differences.
Figure figure_of(const Measure &m, int v) {
    Figure f;
    // The returned figure is left without ok set, which marks it as not available.
    if (!m.problem.empty() || !m.has(v) || m.cpu[v].empty()) return f;
    // Units of work done by all instances of one run. With 5 instances of 1e6 units and medians of
    // 0.35 s and 0.10 s, the value is 0.25 / 5e6, or 50 ns per unit.
    const double scale = m.instances[v] * m.units(m.ticks);
    f.value = (median(m.cpu[v]) - median(m.cpu[0])) / scale;
    std::vector<double> deviations;
    // Pairs the variant with the baseline of the same repetition, which needs both lists to be
    // equally long. A repetition cut short sets m.problem, so such lists never get here.
    for (size_t i = 0; i < m.cpu[v].size(); ++i)
        deviations.push_back(std::fabs((m.cpu[v][i] - m.cpu[0][i]) / scale - f.value));
    // Relative to the value, so 0.02 means two percent. A value of zero or less has no meaningful
    // ratio and reports 0.
    f.noise = f.value > 0 ? median(deviations) / f.value : 0;
    f.ok = true;
    return f;
}

bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

[[noreturn]] void usage(const char *why) {
    std::fprintf(stderr,
                 "%s\nusage: vorlane-bench --rows FILE --library DIR --vanilla DIR --work DIR --out DIR\n"
                 "         [--quick] [--only REGEX] [--no-callgrind] [--jobs N] [--repetitions N]\n"
                 "         [--target SECONDS] [--pd PATH]\n",
                 why);
    std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
    Settings s;
    Host host;
    std::string rows_path, out_dir, only;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument by advancing the loop's own i, so the loop does not read the
        // value as an option.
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
    // The folders have to exist before realpath below, which fails on a missing path. The result
    // is not checked here: an existing folder is fine, and a failed creation shows up at realpath.
    mkdir(host.work_dir.c_str(), 0755);
    mkdir(out_dir.c_str(), 0755);
    for (std::string *path : {&rows_path, &host.library_dir, &host.vanilla_dir, &host.work_dir, &out_dir}) {
        char *full = realpath(path->c_str(), nullptr);
        if (!full) usage(("no such file or folder: " + *path).c_str());
        *path = full;
        free(full);
    }
    // Applied after all options are read, so their order does not matter. The min keeps an
    // explicit --target or --repetitions that is smaller still.
    if (quick) {
        s.target = std::min(s.target, 0.08);
        s.repetitions = std::min(s.repetitions, 3);
        s.span_seconds = 100;
        s.bangs = 300000;
        s.callgrind_seconds = 0.25;
    }

    // Results and measures hold pointers into this vector, so it has to stay unchanged until the
    // report is written.
    const std::vector<Row> rows = read_rows(rows_path);
    const std::regex only_pattern(only.empty() ? ".*" : only);
    std::vector<RowResult> results;
    for (const Row &row : rows)
        if (only.empty() || std::regex_search(row.label, only_pattern)) {
            results.emplace_back();
            results.back().row = &row;
        }

    // What to measure: each present row at its block size, the block-wise rows across the sweep,
    // and [*~ 1] at every block size the signal rows use.
    std::vector<Row> references;
    references.reserve(results.size() * (1 + s.sweep.size()));
    std::map<std::pair<int, int>, size_t> reference_of;  // (block, overlap) -> index into references
    std::vector<Measure> measures;
    std::map<std::pair<size_t, int>, size_t> measure_of;  // (result index, block) -> measure
    for (size_t i = 0; i < results.size(); ++i) {
        const Row &row = *results[i].row;
        // A row with a status keeps its place in the report, but no measure is created for it.
        if (row.kind == Kind::None) { results[i].status = "not measured"; continue; }
        if (!file_exists(host.library_dir + "/" + row.class_name() + ".pd_linux")) {
            results[i].status = "absent";
            continue;
        }
        const bool dsp = row.kind == Kind::Sample || row.kind == Kind::Block;
        // The row's own size can appear twice here; the lookup in reference_of makes sure that
        // each pair of block and overlap gets one reference only.
        std::vector<int> sizes{row.block};
        if (row.kind == Kind::Block) sizes.insert(sizes.end(), s.sweep.begin(), s.sweep.end());
        for (int n : sizes)
            if (dsp && !reference_of.count({n, row.overlap})) {
                Row reference;
                reference.label = "*~ 1";
                reference.ours = {"*~ 1"};
                reference.shared_inputs = {{"noise~"}};
                reference.block = n;
                reference.overlap = row.overlap;
                reference_of[{n, row.overlap}] = references.size();
                references.push_back(reference);
            }
        measure_of[{i, row.block}] = measures.size();
        measures.emplace_back(&row, row.block, row.overlap);
        if (row.kind == Kind::Block)
            for (int n : s.sweep)
                if (n != row.block) {
                    measure_of[{i, n}] = measures.size();
                    measures.emplace_back(&row, n, row.overlap);
                }
    }
    // References follow all row measures, so the measure of reference k is at first_reference + k.
    // The pointers are taken only now that the references vector is complete.
    const size_t first_reference = measures.size();
    for (const Row &reference : references) measures.emplace_back(&reference, reference.block, reference.overlap);
    // The id makes run names unique among measures and shifts the order of variants below.
    for (size_t i = 0; i < measures.size(); ++i) measures[i].id = (int)i;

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
            // With three variants, rep + id = 4 starts at index 1: ours, vanilla, baseline. The
            // order is never empty, as baseline and ours are always in it.
            std::rotate(order.begin(), order.begin() + (rep + m.id) % order.size(), order.end());
            for (int v : order) {
                const RunResult r = timed(host, m, v, m.instances[v], m.ticks, "run");
                // The other variants of this repetition are dropped as well. timed() has set
                // m.problem, so later repetitions pass over this measure and its uneven lists are
                // not used.
                if (!r.ok) break;
                m.cpu[v].push_back(r.cpu_seconds);
                m.rss_kb[v].push_back((double)r.max_rss_kb);
            }
        }
        std::printf("repetition %d of %d done at %ld s\n", rep + 1, s.repetitions, (long)(time(nullptr) - started));
        std::fflush(stdout);
    }

    // Instruction counts: a short span, fixed instance counts; identical patches run once.
    std::map<std::pair<size_t, int>, double> instructions;  // (measure, variant) -> per unit
    if (s.callgrind) {
        std::vector<std::pair<std::string, std::string>> patches;
        // Keyed by the full patch text, so rows whose baselines have the same text share one
        // callgrind run.
        std::map<std::string, size_t> patch_index;
        std::map<std::pair<size_t, int>, size_t> run_of;
        std::map<size_t, int64_t> cg_ticks;
        for (size_t i = 0; i < measures.size(); ++i) {
            const Measure &m = measures[i];
            const bool main_size = m.block == m.row->block;
            // Only a row's own block size is counted, not its sweep, and creation rows are left
            // out.
            if (!m.problem.empty() || !main_size || m.row->kind == Kind::Create) continue;
            cg_ticks[i] = m.dsp() ? round_up((int64_t)(s.callgrind_seconds * 44100 / 64), m.step()) : s.callgrind_bangs;
            for (int v = 0; v < variant_count; ++v) {
                if (!m.has(v)) continue;
                const PatchPlan plan{m.row, (Variant)v, v ? s.callgrind_instances : 0, cg_ticks[i], m.block, m.overlap};
                const std::string text = patch_text(plan);
                auto found = patch_index.find(text);
                if (found == patch_index.end()) {
                    // The index is taken before the push, so it equals the position the patch is
                    // about to get, and so does the number in its name.
                    found = patch_index.emplace(text, patches.size()).first;
                    patches.push_back({"cg" + std::to_string(patches.size()), text});
                }
                run_of[{i, v}] = found->second;
            }
        }
        std::printf("callgrind: %zu runs, %d at a time\n", patches.size(), s.jobs);
        std::fflush(stdout);
        const auto runs = run_callgrind_batch(host, patches, s.jobs);
        for (const auto &[i, ticks] : cg_ticks) {
            // Results are looked up by position in patches. The baseline entry exists for every
            // measure in cg_ticks.
            const auto &base = runs[run_of[{i, 0}]];
            for (int v = 1; v < variant_count; ++v) {
                // Checked with count because operator[] would insert index 0 and silently read the
                // first run.
                if (!run_of.count({i, v})) continue;
                const auto &r = runs[run_of[{i, v}]];
                if (!r.ok || !base.ok) {
                    std::printf("  callgrind %s %s: %s\n", measures[i].row->label.c_str(), variant_names[v],
                                (r.ok ? base.problem : r.problem).c_str());
                    continue;
                }
                // Both patches cover the same span, so the host's own instructions cancel.
                // Converting before subtracting lets the difference be negative.
                instructions[{i, v}] = ((double)r.instructions - (double)base.instructions) /
                                       (s.callgrind_instances * measures[i].units(ticks));
            }
        }
    }

    // Assemble the report.
    for (size_t i = 0; i < results.size(); ++i) {
        RowResult &res = results[i];
        if (!res.status.empty()) continue;
        const Row &row = *res.row;
        const size_t mi = measure_of[{i, row.block}];
        const Measure &m = measures[mi];
        if (!m.problem.empty()) { res.status = m.problem; continue; }
        res.ours = figure_of(m, 1);
        res.vanilla = figure_of(m, 2);
        // Without a count, for instance after --no-callgrind, the field keeps its default.
        if (instructions.count({mi, 1})) res.ours_instructions = instructions[{mi, 1}];
        if (instructions.count({mi, 2})) res.vanilla_instructions = instructions[{mi, 2}];
        // Growth of the median peak memory over the baseline, shared among the instances of one
        // run.
        if (row.kind == Kind::Create)
            res.ours_kb = (median(m.rss_kb[1]) - median(m.rss_kb[0])) / m.instances[1];
        if (m.dsp()) {
            const size_t ri = first_reference + reference_of[{row.block, row.overlap}];
            res.unit = figure_of(measures[ri], 1);
        }
        // A failed size stays in the sweep with its problem text and empty figures. The row itself
        // is reported as long as its own block size succeeded.
        if (row.kind == Kind::Block)
            for (int n : s.sweep) {
                const Measure &sm = measures[measure_of[{i, n}]];
                const Measure &unit = measures[first_reference + reference_of[{n, row.overlap}]];
                res.sweep.push_back({n, figure_of(sm, 1), figure_of(sm, 2), figure_of(unit, 1), sm.problem});
            }
    }

    Report report;
    report.date = command_output("date");
    report.processor = processor_model();
    report.kernels = std::string(vl::chosen_kernel_variant()) +
                     " (the per-sample kernels the library chooses on this processor)";
    // The quotes keep a path with spaces together, and the redirection also captures a version
    // printed to standard error.
    report.host = command_output("'" + host.pd + "' -version 2>&1");
    report.mode = quick ? "quick" : "full";
    char settings[256];
    std::snprintf(settings, sizeof settings,
                  "%d repetitions of about %.2f s CPU per run; %g s of audio per signal run, %lld bangs per "
                  "control run; callgrind: %d instances, %g s of audio or %lld bangs",
                  s.repetitions, s.target, s.span_seconds, (long long)s.bangs, s.callgrind_instances,
                  s.callgrind_seconds, (long long)s.callgrind_bangs);
    report.settings = settings;
    report.rows = results;
    print_table(report);
    write_markdown(report, out_dir + "/RESULTS.md");
    write_chart(report, out_dir + "/ratios.png");
    std::printf("\nwrote %s/RESULTS.md and %s/ratios.png in %ld s\n", out_dir.c_str(), out_dir.c_str(),
                (long)(time(nullptr) - started));
    return 0;
}
