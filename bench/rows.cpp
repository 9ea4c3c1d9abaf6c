// The row table (rows.txt) and the patches made from a row.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "bench.h"

namespace bench {

// Enters both the length of a tick and the @BLOCKRATE@ value, so the host must run the patches at
// this rate for either to hold.
static constexpr double sample_rate = 44100;
// Samples per host tick, whatever the block~ of the subpatch: 64 / 44100 s is about 1.45 ms.
static constexpr int host_block = 64;

// The words are those that the kinds map accepts in rows.txt, so a report names a kind as the
// table spells it. The final return covers a value outside the enumerators.
const char *kind_name(Kind kind) {
    switch (kind) {
        case Kind::Sample: return "sample";
        case Kind::Block: return "block";
        case Kind::Control: return "control";
        case Kind::Create: return "create";
        case Kind::None: return "none";
    }
    return "?";
}

// Takes the text of the first box up to its first space. A box without arguments works too: find()
// gives npos and substr() then keeps the whole text.
std::string Row::class_name() const {
    if (ours.empty()) return "";
    return ours.front().substr(0, ours.front().find(' '));
}

[[noreturn]] static void bad_row(const std::string &path, int line, const std::string &what) {
    std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), line, what.c_str());
    std::exit(2);
}

static std::vector<std::string> words_of(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Covers the half-open range from..to. An empty range gives an empty string, which is how
// parse_row() notices a key without a value.
static std::string join(const std::vector<std::string> &words, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) text += (text.empty() ? "" : " ") + words[i];
    return text;
}

// "noise~ => lop~ 100 ==> out~" gives the boxes "noise~", "lop~ 100" and "out~" with links 1, 1
// and 2. Each link belongs to the box it enters; the first box has none and gets the placeholder
// 1.
static Chain chain_of(const std::string &text) {
    Chain chain;
    const auto words = words_of(text);
    size_t start = 0;
    int width = 1;  // of the link into the box being read
    for (size_t i = 0; i <= words.size(); ++i) {
        // The loop goes one step past the last word so that the final box is closed like those
        // before an arrow. The size test must come first, or words[i] would be read out of range.
        if (i == words.size() || words[i] == "=>" || words[i] == "==>") {
            // Nothing between two arrows, or before a leading one, makes no box. The width of the
            // later arrow then applies.
            if (i > start) {
                chain.push_back(join(words, start, i));
                chain.links.resize(chain.size(), 1);
                chain.links.back() = width;
            }
            if (i < words.size()) width = words[i] == "==>" ? 2 : 1;
            start = i + 1;
        }
    }
    return chain;
}

static const std::map<std::string, Kind> kinds = {
    {"sample", Kind::Sample}, {"block", Kind::Block}, {"control", Kind::Control},
    {"create", Kind::Create}, {"none", Kind::None}};

// Each key handled in parse_row() must be listed here, or it is rejected or swallowed by the value
// before it. Conversely, a listed word standing alone inside a note: or why: text ends that text.
static const char *const keys[] = {"ours:", "vanilla:", "in:", "oin:", "vin:", "block:",
                                   "array:", "label:", "note:", "why:", "target:"};

static bool is_key(const std::string &word) {
    for (const char *k : keys)
        if (word == k) return true;
    return false;
}

static Row parse_row(const std::string &path, int line, const std::string &text) {
    const auto words = words_of(text);
    Row row;
    row.line = line;
    size_t i = 0;
    // words[0] exists because read_rows() drops blank lines before they get here.
    auto kind = kinds.find(words[i]);
    if (kind == kinds.end()) bad_row(path, line, "unknown kind '" + words[i] + "'");
    row.kind = kind->second;
    ++i;
    // "plain" is recognised directly after the kind and nowhere else; later it would be reported
    // as an unexpected word.
    if (i < words.size() && words[i] == "plain") row.plain = true, ++i;
    while (i < words.size()) {
        const std::string key = words[i];
        if (!is_key(key)) bad_row(path, line, "expected a key, found '" + key + "'");
        size_t end = i + 1;
        while (end < words.size() && !is_key(words[end])) ++end;
        const std::string value = join(words, i + 1, end);
        if (value.empty()) bad_row(path, line, key + " without a value");
        // A repeated ours:, vanilla:, label:, note:, why:, target: or block: replaces the earlier
        // value, while in:, oin:, vin: and array: add one entry each time. The order of the input
        // keys decides which inlet each source feeds.
        if (key == "ours:") row.ours = chain_of(value);
        else if (key == "vanilla:") row.vanilla = chain_of(value);
        else if (key == "in:") row.shared_inputs.push_back(chain_of(value));
        else if (key == "oin:") row.ours_inputs.push_back(chain_of(value));
        else if (key == "vin:") row.vanilla_inputs.push_back(chain_of(value));
        else if (key == "label:") row.label = value;
        else if (key == "note:") row.note = value;
        else if (key == "why:") row.why = value;
        else if (key == "target:") {
            // Written as a negated comparison so that NaN, which sscanf can read, is refused along
            // with zero and negative numbers.
            if (std::sscanf(value.c_str(), "%lf", &row.target) != 1 || !(row.target > 0))
                bad_row(path, line, "target: wants the largest ours/vanilla ratio, a positive number");
        }
        else if (key == "block:") {
            // One number sets the size and leaves the overlap at its preset; "1024 4" sets both.
            // Sizes below 1 must be refused because the block rate divides by the size.
            if (std::sscanf(value.c_str(), "%d %d", &row.block, &row.overlap) < 1 || row.block < 1 ||
                row.overlap < 1)
                bad_row(path, line, "block: wants a size and an optional overlap");
        } else if (key == "array:") {
            const auto parts = words_of(value);
            if (parts.size() != 2) bad_row(path, line, "array: wants a name and a size");
            // The size stays text because it may hold @N@, which add_arrays() fills in for each
            // block size.
            row.arrays.push_back({parts[0], parts[1]});
        }
        i = end;
    }
    if (row.ours.empty()) bad_row(path, line, "a row needs ours:");
    if (row.label.empty()) row.label = row.ours.front();
    const bool dsp = row.kind == Kind::Sample || row.kind == Kind::Block;
    // A signal row that names no source for ours gets noise. A vin: alone does not prevent this,
    // since it feeds the vanilla side.
    if (dsp && row.shared_inputs.empty() && row.ours_inputs.empty()) row.shared_inputs.push_back({"noise~"});
    return row;
}

// Lines starting with '#' are comments; an indented line continues the row above it.
std::vector<Row> read_rows(const std::string &path) {
    std::ifstream in(path);
    if (!in) bad_row(path, 0, "cannot read the row table");
    // Keeps the number of the line where each row starts, so an error in a continuation line is
    // reported at the head of its row.
    std::vector<std::pair<int, std::string>> texts;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const auto first = line.find_first_not_of(" \t");
        // Blank and comment lines are skipped without closing the row, so they may stand between a
        // row and its continuation.
        if (first == std::string::npos || line[first] == '#') continue;
        // An indented line with no row above it starts one itself.
        if (first > 0 && !texts.empty()) texts.back().second += " " + line;
        else texts.push_back({number, line});
    }
    std::vector<Row> rows;
    for (const auto &[line, text] : texts) rows.push_back(parse_row(path, line, text));
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Patches

static std::string number(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", x);
    return text;
}

static std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    // The search resumes behind the inserted text, so a replacement that contains the pattern
    // can't loop forever. The pattern must not be empty.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A box text as the patch file spells it: "$" escaped, commas and semicolons as separate atoms.
static std::string box_text(std::string text, int block, int overlap) {
    text = replace_all(text, "@N@", std::to_string(block));
    // The rate at which blocks are computed: 44100 * 4 / 1024 gives 172.265625 for a block of 1024
    // with overlap 4. The double comes first in the product, so no integer division takes place.
    text = replace_all(text, "@BLOCKRATE@", number(sample_rate * overlap / block));
    std::string out;
    for (char c : text) {
        if (c == '$') out += "\\$";
        else if (c == ',') out += " \\, ";
        else if (c == ';') out += " \\; ";
        else out += c;
    }
    // Splitting and joining again collapses the doubled spaces left by the escapes above.
    const auto words = words_of(out);
    return join(words, 0, words.size());
}

// Objects of one canvas, numbered in order, and their connections.
class Canvas {
public:
    // The returned index is what connect() refers to: Pd numbers the objects of a canvas in file
    // order. Each call must therefore add exactly one object, though its text may span several
    // lines, as a whole subpatch does.
    int add(const std::string &line) {
        lines_ += line + "\n";
        return count_++;
    }
    int object(const std::string &text) {
        // The position is cosmetic; it wraps after 40 boxes so that thousands of instances do not
        // run off the canvas.
        return add("#X obj 10 " + std::to_string(10 + 20 * (count_ % 40)) + " " + text + ";");
    }
    int message(const std::string &text) { return add("#X msg 10 10 " + text + ";"); }
    void connect(int from, int outlet, int to, int inlet) {
        // Kept apart from the boxes so that text() can write connections last, when both ends of
        // each exist.
        connections_ += "#X connect " + std::to_string(from) + " " + std::to_string(outlet) + " " +
                        std::to_string(to) + " " + std::to_string(inlet) + ";\n";
    }
    // Boxes of a chain, each feeding the next; returns the first and the last.
    std::pair<int, int> chain(const Chain &boxes, int block, int overlap) {
        // An empty chain adds nothing and returns -1 for both ends, which must not be passed to
        // connect().
        int first = -1, last = -1;
        for (size_t b = 0; b < boxes.size(); ++b) {
            const int index = object(box_text(boxes[b], block, overlap));
            if (last >= 0)
                for (int k = 0; k < boxes.link(b); ++k) connect(last, k, index, k);
            if (first < 0) first = index;
            last = index;
        }
        return {first, last};
    }
    std::string text() const { return lines_ + connections_; }

private:
    std::string lines_, connections_;
    int count_ = 0;
};

static const std::string canvas_header = "#N canvas 0 0 640 480 12;\n";

static void add_arrays(Canvas &canvas, const Row &row, int block) {
    for (const auto &array : row.arrays)
        canvas.object("array define " + array.name + " " + replace_all(array.size, "@N@", std::to_string(block)));
}

// Sources and instances in a subpatch with its own block~, switched on at load and left after
// `ticks` ticks.
static std::string dsp_patch(const PatchPlan &plan) {
    const Row &row = *plan.row;
    Canvas inner;
    inner.object("block~ " + std::to_string(plan.block) + " " + std::to_string(plan.overlap));
    add_arrays(inner, row, plan.block);
    auto sources_of = [&](const std::vector<Chain> &chains) {
        std::vector<int> outs;
        // The last box of each source chain is kept, since its first outlet feeds the instances.
        for (const auto &chain : chains) outs.push_back(inner.chain(chain, plan.block, plan.overlap).second);
        return outs;
    };
    // Every variant holds every source, so that the baseline is the same patch minus the objects.
    const auto shared = sources_of(row.shared_inputs);
    const auto ours_only = sources_of(row.ours_inputs);
    const auto vanilla_only = sources_of(row.vanilla_inputs);
    if (plan.variant != Variant::Baseline) {
        const bool ours = plan.variant == Variant::Ours;
        // Shared sources come first, then those of the variant, and feed k goes to inlet k. One
        // in: and one oin: thus reach inlets 0 and 1 of ours.
        std::vector<int> feeds = shared;
        for (int s : ours ? ours_only : vanilla_only) feeds.push_back(s);
        for (int i = 0; i < plan.instances; ++i) {
            const int first = inner.chain(ours ? row.ours : row.vanilla, plan.block, plan.overlap).first;
            for (size_t k = 0; k < feeds.size(); ++k) inner.connect(feeds[k], 0, first, (int)k);
        }
    }
    // [delay] fires after floor(d / tick) ticks: aim half a tick past the last one.
    const double tick_ms = 1000.0 * host_block / sample_rate;
    // Kept outside the subpatch so that its block~ does not apply to the control objects that
    // start and stop the run.
    Canvas top;
    const int load = top.object("loadbang");
    const int dsp_on = top.message("\\; pd dsp 1");
    const int delay = top.object("delay " + number((plan.ticks + 0.5) * tick_ms));
    const int quit = top.message("\\; pd quit");
    // The complete subpatch counts as one object of the top canvas, closed by its restore line.
    top.add("#N canvas 0 0 640 480 bench 0;\n" + inner.text() + "#X restore 200 10 pd bench;");
    top.connect(load, 0, dsp_on, 0);
    top.connect(load, 0, delay, 0);
    top.connect(delay, 0, quit, 0);
    return canvas_header + top.text();
}

// `ticks` bangs from [until] into every instance, then quit.
static std::string control_patch(const PatchPlan &plan) {
    const Row &row = *plan.row;
    Canvas top;
    const int load = top.object("loadbang");
    // [t b b] fires from right to left. Outlet 1 starts the loop, whose bangs all run through
    // before outlet 0 sends the quit message; swapping the outlets would quit before any work is
    // done.
    const int order = top.object("t b b");
    const int quit = top.message("\\; pd quit");
    const int count = top.message(std::to_string(plan.ticks));
    const int loop = top.object("until");
    add_arrays(top, row, plan.block);
    top.connect(load, 0, order, 0);
    top.connect(order, 1, count, 0);
    top.connect(count, 0, loop, 0);
    top.connect(order, 0, quit, 0);
    int feed = loop;
    // Just the first shared chain is used, placed between the loop and the instances. The baseline
    // holds it too, so its cost cancels out.
    if (!row.shared_inputs.empty()) {
        const auto [first, last] = top.chain(row.shared_inputs.front(), plan.block, plan.overlap);
        top.connect(loop, 0, first, 0);
        feed = last;
    }
    if (plan.variant != Variant::Baseline)
        for (int i = 0; i < plan.instances; ++i) {
            const auto &chain = plan.variant == Variant::Ours ? row.ours : row.vanilla;
            top.connect(feed, 0, top.chain(chain, plan.block, plan.overlap).first, 0);
        }
    return canvas_header + top.text();
}

// The instances are made, then the host quits at load.
static std::string create_patch(const PatchPlan &plan) {
    const Row &row = *plan.row;
    Canvas top;
    const int load = top.object("loadbang");
    const int quit = top.message("\\; pd quit");
    // loadbang fires once the whole patch is loaded, so the instances added below exist by the
    // time the host quits.
    top.connect(load, 0, quit, 0);
    add_arrays(top, row, plan.block);
    if (plan.variant != Variant::Baseline)
        for (int i = 0; i < plan.instances; ++i)
            top.chain(plan.variant == Variant::Ours ? row.ours : row.vanilla, plan.block, plan.overlap);
    return canvas_header + top.text();
}

std::string patch_text(const PatchPlan &plan) {
    switch (plan.row->kind) {
        case Kind::Control: return control_patch(plan);
        case Kind::Create: return create_patch(plan);
        // Sample and block rows share the signal patch; their difference lies in how the report
        // scales the cost.
        default: return dsp_patch(plan);
    }
}

double units_per_instance(const Row &row, int64_t ticks, int overlap) {
    switch (row.kind) {
        case Kind::Control: return (double)ticks;
        case Kind::Create: return 1;
        // With overlap 2, 1000 ticks of 64 samples make 128000 units, as each sample is computed
        // twice. The cast comes first so that the product is formed in double.
        default: return (double)ticks * host_block * overlap;
    }
}

}  // namespace bench
