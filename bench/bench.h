// The benchmark suite: rows of the table in rows.txt, the patches made from them and the host runs
// that time them. The figures, tables and charts are worked out from the raw times by report.py.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// How a row is driven and what its figure counts.
enum class Kind {
    Sample,   // per-sample class: ns per sample
    Block,    // block-wise class: ns per block, and a sweep over block sizes
    Control,  // message class: ns per bang
    Create,   // creation time and memory per instance
    None,     // listed, not measured (the note says why)
};

// A chain of boxes, "a => b => c": outlet 0 of each box feeds inlet 0 of the next; "a ==> b"
// feeds outlets 0 and 1 into inlets 0 and 1 (a spectrum's real and imaginary blocks).
struct Chain : std::vector<std::string> {
    using std::vector<std::string>::vector;
    std::vector<int> links;  // links[i]: the connections from box i - 1 into box i (none: 1)
    int link(size_t i) const { return i < links.size() ? links[i] : 1; }
};

struct Array {
    std::string name, size;  // size may be "@N@"
};

// One line of rows.txt.
struct Row {
    int line = 0;
    Kind kind = Kind::Sample;
    bool plain = false;       // plain float arithmetic: the [*~ 1] target applies
    std::string label;        // defaults to the ours text
    Chain ours, vanilla;
    std::vector<Chain> shared_inputs, ours_inputs, vanilla_inputs;
    int block = 64, overlap = 1;
    std::vector<Array> arrays;
    std::string note, why;
    double target = 1.0;      // ours/vanilla at most this (the "target:" field)

    std::string class_name() const;  // first word of the first ours box
};

std::vector<Row> read_rows(const std::string &path);  // exits with a message on a bad row
const char *kind_name(Kind kind);

// What a patch holds besides the sources.
enum class Variant { Baseline, Ours, Vanilla };

// Span: DSP rows run `ticks` top-level ticks of 64 samples; control rows fire `ticks` bangs.
struct PatchPlan {
    const Row *row;
    Variant variant;
    int instances;
    int64_t ticks;
    int block, overlap;
};

std::string patch_text(const PatchPlan &plan);

// Samples (or bangs) one instance processes in a patch of this span.
double units_per_instance(const Row &row, int64_t ticks, int overlap);

// One host run.
struct RunResult {
    bool ok = false;
    std::string problem;   // why it failed: status, timeout or the first console error
    double cpu_seconds = 0;  // user + system time of the host process
    long max_rss_kb = 0;
    uint64_t instructions = 0;  // under callgrind
};

struct Host {
    std::string pd = "pd";
    std::string library_dir;  // holds vorlane.pd_linux and the per-class links
    std::string vanilla_dir;  // abstractions the vanilla rows use
    std::string work_dir;     // generated patches, logs, callgrind output
    double timeout_seconds = 600;
};

// Writes the patch to `name`.pd in the work dir and runs the host on it; under callgrind when
// `callgrind` is set.
RunResult run_patch(const Host &host, const std::string &name, const std::string &patch,
                    bool callgrind);

// Runs several callgrind patches, `jobs` at a time (instruction counts do not depend on load).
std::vector<RunResult> run_callgrind_batch(const Host &host,
                                           const std::vector<std::pair<std::string, std::string>> &patches,
                                           int jobs);

std::string command_output(const std::string &command);  // its first line
std::string processor_model();

}  // namespace bench
