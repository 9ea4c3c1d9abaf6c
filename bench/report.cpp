// The results as a terminal table and as Markdown.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "bench.h"

namespace bench {

// Divides two costs and combines their relative noises as a root of squares: noises of 0.02 and
// 0.03 give about 0.036. A denominator of zero or less can occur because the costs are differences
// against a baseline, so it yields a default-made Figure instead of a quotient. Callers test ok
// before using the value.
Figure ratio(const Figure &a, const Figure &b) {
    Figure r;
    if (!a.ok || !b.ok || b.value <= 0) return r;
    r.ok = true;
    r.value = a.value / b.value;
    r.noise = std::sqrt(a.noise * a.noise + b.noise * b.noise);
    return r;
}

// The format string must consume exactly one double. Text beyond 63 characters is cut by snprintf.
static std::string format(const char *f, double x) {
    char text[64];
    std::snprintf(text, sizeof text, f, x);
    return text;
}

// Three significant digits, plain notation.
static std::string sig3(double x) {
    // The bands are chosen on the magnitude, so a negative value gets as many decimals as its
    // positive twin. 123.4 becomes "123", 12.34 becomes "12.3" and 1.234 becomes "1.23"; below 1
    // the count of decimals stays at three, so 0.01234 becomes "0.012".
    const double a = std::fabs(x);
    if (a >= 100) return format("%.0f", x);
    if (a >= 10) return format("%.1f", x);
    if (a >= 1) return format("%.2f", x);
    return format("%.3f", x);
}

// The units named here must agree with the scaling in shown(), which uses the same kinds. A kind
// added to one switch needs its counterpart in the other.
static const char *unit_of(const Row &row) {
    switch (row.kind) {
        case Kind::Block: return "ns/block";
        case Kind::Control: return "ns/bang";
        case Kind::Create: return "ms/object";
        default: return "ns/sample";
    }
}

// Seconds per unit of the row, in the unit the row shows.
static double shown(const Row &row, double seconds) {
    // Costs of block rows arrive per sample, so 2e-9 s at a block of 64 shows as 128 ns/block.
    // Create rows go to milliseconds: 0.0005 s shows as 0.5. Sample and control rows both fall to
    // the default, nanoseconds.
    switch (row.kind) {
        case Kind::Block: return seconds * row.block * 1e9;
        case Kind::Create: return seconds * 1e3;
        default: return seconds * 1e9;
    }
}

// A figure that is not ok prints as a dash, so a failed measurement can't be mistaken for a cost
// of zero.
static std::string cost_text(const Row &row, const Figure &f) { return f.ok ? sig3(shown(row, f.value)) : "—"; }

// The noise is stored relative to the value and multiplied back for display: a ratio of 1.20 with
// noise 0.05 reads "1.20 ± 0.06". From 10 upwards either number goes through sig3, which drops the
// decimals that carry no information.
static std::string ratio_text(const Figure &r, bool with_noise) {
    if (!r.ok) return "—";
    std::string text = r.value >= 10 ? sig3(r.value) : format("%.2f", r.value);
    if (with_noise) text += " ± " + (r.value * r.noise >= 10 ? sig3(r.value * r.noise) : format("%.2f", r.value * r.noise));
    return text;
}

// A negative count means that there is none to show, while zero is printed as a number. Block rows
// are scaled by the block size, as shown() does for time, so both columns use the same unit.
static std::string instructions_text(const Row &row, double per_unit) {
    if (per_unit < 0) return "—";
    return sig3(row.kind == Kind::Block ? per_unit * row.block : per_unit);
}

// A miss counts as "within noise" when the excess is below twice the ratio's noise.
struct Miss {
    // Points into the rows of the Report given to misses_of(), so the report must outlive the list
    // and its rows must not move meanwhile.
    const RowResult *result;
    // miss_text() compares this string to pick the rival cost, so its spelling has to stay the
    // same in both places.
    std::string what;  // "ours/vanilla" or "ours/[*~ 1]"
    Figure ratio;
    double target;
};

// One row can add two misses, one per target. A ratio that is not ok is passed over, so an
// unmeasured row does not count as a miss. The comparison is strict: a ratio equal to its target
// is met.
static std::vector<Miss> misses_of(const Report &report) {
    std::vector<Miss> misses;
    for (const auto &r : report.rows) {
        const Figure v = ratio(r.ours, r.vanilla), u = ratio(r.ours, r.unit);
        if (v.ok && v.value > r.row->target) misses.push_back({&r, "ours/vanilla", v, r.row->target});
        if (r.row->plain && u.ok && u.value > plain_target) misses.push_back({&r, "ours/[*~ 1]", u, plain_target});
    }
    return misses;
}

// The noise is relative, hence the multiplication by the value. With a target of 1.0, a ratio of
// 1.10 and noise 0.05, the excess 0.10 is below 2 * 1.10 * 0.05 = 0.11 and counts as noise; with
// noise 0.04 the limit is 0.088 and it does not.
static bool within_noise(const Miss &m) { return m.ratio.value - m.target <= 2 * m.ratio.value * m.ratio.noise; }

// Repeats the comparisons of misses_of(), so the two must change together or the targets column
// will contradict the list of misses.
static std::string target_text(const RowResult &r) {
    const Figure v = ratio(r.ours, r.vanilla), u = ratio(r.ours, r.unit);
    std::string text;
    // The default target needs no number; a row with its own, say 1.3, reads "over 1.3x vanilla".
    if (v.ok && v.value > r.row->target) text = r.row->target == vanilla_target ? "over vanilla" : "over " + format("%.1f", r.row->target) + "x vanilla";
    // The 1.5 is written out in the text while the test reads plain_target, so a change of that
    // constant has to be repeated here.
    if (r.row->plain && u.ok && u.value > plain_target) text += std::string(text.empty() ? "" : ", ") + "over 1.5x [*~ 1]";
    // "met" needs at least one usable ratio that was held against a target. Without one the cell
    // becomes a dash.
    if (text.empty() && (v.ok || (r.row->plain && u.ok))) text = "met";
    return text.empty() ? "—" : text;
}

using Table = std::vector<std::vector<std::string>>;

static std::string kind_text(const Row &row) { return std::string(kind_name(row.kind)) + (row.plain ? " plain" : ""); }

// The order must match the cells pushed in main_table(). print_plain() takes its column count from
// the header and reads that many cells from each line.
static const std::vector<std::string> main_header = {
    "row", "kind", "unit", "ours", "vanilla", "ours/vanilla", "ours/[*~ 1]", "instr ours", "instr vanilla", "targets"};

static Table main_table(const Report &report, bool with_noise) {
    Table t;
    for (const auto &r : report.rows) {
        const Row &row = *r.row;
        // A row with a status was not measured in full: its figures stay blank and the status
        // takes the last column, whose text may be long because it is not padded.
        if (!r.status.empty()) {
            t.push_back({row.label, kind_text(row), unit_of(row), "", "", "", "", "", "", r.status});
            continue;
        }
        t.push_back({row.label, kind_text(row), unit_of(row), cost_text(row, r.ours), cost_text(row, r.vanilla),
                     ratio_text(ratio(r.ours, r.vanilla), with_noise), ratio_text(ratio(r.ours, r.unit), with_noise),
                     instructions_text(row, r.ours_instructions), instructions_text(row, r.vanilla_instructions),
                     target_text(r)});
    }
    return t;
}

// Nine columns, in the order in which sweep_table() pushes its cells, the problem text of a failed
// point included.
static const std::vector<std::string> sweep_header = {
    "row", "N", "ours ns/block", "vanilla ns/block", "ours ns/sample", "growth", "[*~ 1] ns/sample", "ours/[*~ 1]",
    "ours/vanilla"};

// Growth: ns per sample at N over ns per sample at the smallest N; 1 for a cost linear in N.
static Table sweep_table(const Report &report) {
    Table t;
    for (const auto &r : report.rows) {
        if (r.sweep.empty()) continue;
        // The first point is the reference for growth, so the sweep must be stored with its
        // smallest N in front.
        const Figure &first = r.sweep.front().ours;
        for (const auto &p : r.sweep) {
            if (!p.problem.empty()) {
                t.push_back({r.row->label, std::to_string(p.block), "", "", "", "", "", "", p.problem});
                continue;
            }
            // Uses the point's own block size rather than the row's, which is why shown() does not
            // serve here. A cost of 1e-9 s per sample at N = 1024 shows as "1024".
            auto per_block = [&](const Figure &f) { return f.ok ? sig3(f.value * p.block * 1e9) : "—"; };
            // Growth also needs a positive first cost, since a baseline difference can come out as
            // zero or below. The ratios omit their noise to keep the columns narrow.
            t.push_back({r.row->label, std::to_string(p.block), per_block(p.ours), per_block(p.vanilla),
                         p.ours.ok ? sig3(p.ours.value * 1e9) : "—",
                         p.ours.ok && first.ok && first.value > 0 ? format("%.2f", p.ours.value / first.value) : "—",
                         p.unit.ok ? sig3(p.unit.value * 1e9) : "—", ratio_text(ratio(p.ours, p.unit), false),
                         ratio_text(ratio(p.ours, p.vanilla), false)});
        }
    }
    return t;
}

static const std::vector<std::string> creation_header = {"row", "ms/object", "MB/object"};

// Rows that failed are left out, as their status already stands in the main table. A negative
// ours_kb shows as a dash; 2048 KB shows as "2.00".
static Table creation_table(const Report &report) {
    Table t;
    for (const auto &r : report.rows)
        if (r.row->kind == Kind::Create && r.status.empty())
            t.push_back({r.row->label, cost_text(*r.row, r.ours), r.ours_kb >= 0 ? sig3(r.ours_kb / 1024) : "—"});
    return t;
}

// Display width in characters (UTF-8 continuation bytes take none).
static size_t width(const std::string &s) {
    size_t n = 0;
    // The dash used for empty figures is three bytes in UTF-8, two of them continuation bytes, so
    // it counts as one. Counting bytes would shift the columns after it.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Every line must hold at least as many cells as the header, because the widths are gathered by
// header column without a bounds check.
static void print_plain(const std::vector<std::string> &header, const Table &t) {
    std::vector<size_t> w(header.size());
    for (size_t c = 0; c < header.size(); ++c) {
        w[c] = width(header[c]);
        for (const auto &line : t) w[c] = std::max(w[c], width(line[c]));
    }
    auto print_line = [&](const std::vector<std::string> &cells) {
        std::string out;
        for (size_t c = 0; c < cells.size(); ++c) {
            // Numbers right-aligned; the label and the closing text column left-aligned.
            const size_t pad = c + 1 == cells.size() ? 0 : w[c] - width(cells[c]);
            out += c == 0 ? cells[c] + std::string(pad, ' ') : "  " + std::string(pad, ' ') + cells[c];
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        std::printf("%s\n", out.c_str());
    };
    print_line(header);
    for (const auto &line : t) print_line(line);
}

static std::string miss_text(const Miss &m, bool markdown) {
    const RowResult &r = *m.result;
    const Row &row = *r.row;
    const std::string label = markdown ? "`" + row.label + "`" : row.label;
    std::string text = label + ": " + m.what + " = " + ratio_text(m.ratio, true) + " (target " +
                       format("%.1f", m.target) + "; ours " + cost_text(row, r.ours) + ", ";
    // Picks the cost that the ratio was divided by, so the sentence shows both numbers behind it.
    text += m.what == "ours/vanilla" ? "vanilla " + cost_text(row, r.vanilla) : "[*~ 1] " + cost_text(row, r.unit);
    text += std::string(" ") + unit_of(row);
    // Counts are held for ours and vanilla, not for [*~ 1], so a miss against the unit gets no
    // comparison of instructions. Both counts must be present.
    if (r.ours_instructions >= 0 && m.what == "ours/vanilla" && r.vanilla_instructions >= 0)
        text += "; instructions " + instructions_text(row, r.ours_instructions) + " vs " +
                instructions_text(row, r.vanilla_instructions);
    text += ")";
    // Such a miss is still listed and counted in the total; the remark just tells the reader how
    // much weight to give it.
    if (within_noise(m)) text += ", within the noise of the measurement";
    text += ". " + (row.why.empty() ? std::string("No reason recorded in rows.txt.") : row.why);
    return text;
}

// The table omits the noise to fit a terminal, but each miss below it carries its own. Sweep and
// creation sections appear when they have lines to show.
void print_table(const Report &report) {
    std::printf("\nprocessor: %s\nkernels: %s\n\n", report.processor.c_str(), report.kernels.c_str());
    print_plain(main_header, main_table(report, false));
    const auto sweep = sweep_table(report);
    if (!sweep.empty()) {
        std::printf("\nblock-size sweep\n");
        print_plain(sweep_header, sweep);
    }
    const auto creation = creation_table(report);
    if (!creation.empty()) {
        std::printf("\ncreation\n");
        print_plain(creation_header, creation);
    }
    const auto misses = misses_of(report);
    std::printf("\ntargets missed: %zu\n", misses.size());
    for (const auto &m : misses) std::printf("- %s\n", miss_text(m, false).c_str());
}

// A bare pipe would end the Markdown cell early and shift the rest of the line. The headers pass
// through here as well.
static std::string cell(const std::string &s) {
    std::string out;
    for (char c : s) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out;
}

static void markdown_table(std::ostream &out, const std::vector<std::string> &header, const Table &t) {
    out << "|";
    for (const auto &h : header) out << " " << cell(h) << " |";
    out << "\n|";
    // The colon at the end right-aligns a Markdown column. The first and last hold text and keep
    // the default, matching the layout of print_plain().
    for (size_t c = 0; c < header.size(); ++c) out << (c == 0 || c + 1 == header.size() ? " --- |" : " ---: |");
    out << "\n";
    for (const auto &line : t) {
        out << "|";
        for (size_t c = 0; c < line.size(); ++c)
            out << " " << (c == 0 ? "`" + cell(line[c]) + "`" : cell(line[c])) << " |";
        out << "\n";
    }
}

// The block-cost section (written by vorlane-blocks between its markers) survives a rewrite.
static std::string block_cost_section(const std::string &path) {
    // A results file that does not exist yet reads as empty text; neither marker is then found and
    // the section is empty.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str(), end = "<!-- end of block costs -->";
    size_t a = text.find("<!-- block costs -->"), b = text.find(end);
    // The copy runs from the opening marker through the closing one, so the next rewrite can find
    // the section again. If a marker is absent or the two are in the wrong order, nothing is kept.
    return a != std::string::npos && b != std::string::npos && b > a ? text.substr(a, b + end.size() - a) + "\n" : "";
}

void write_markdown(const Report &report, const std::string &path) {
    // Must run before the ofstream below is opened, because opening truncates the file that holds
    // the section.
    const std::string block_costs = block_cost_section(path);
    std::ofstream out(path);
    out << "# Benchmark results\n\n"
        << "- Date: " << report.date << "\n"
        << "- Processor: " << report.processor << "\n"
        << "- Kernels: " << report.kernels << "\n"
        << "- Host: " << report.host << "\n"
        << "- Mode: " << report.mode << " (" << report.settings << ")\n\n"
        << "Each figure is the CPU time (user + system) of the host process running a generated patch, "
           "minus that of the same patch without the objects under test, divided by instances × samples "
           "(or bangs, or objects): the difference of the medians over the repetitions, which alternate "
           "ours, vanilla and baseline. Signal rows run at block size 64 and 44100 Hz unless the row "
           "says otherwise; block-wise rows are given per block of that size. ± is the median absolute "
           "deviation of the repetitions, relative. `instr` is instructions per sample (per block, per "
           "bang) under callgrind, from a shorter run. All instances of a row read the same input block, so "
           "at small blocks the processor can learn a branch that depends on the data; the block-size sweep "
           "shows the cost where it cannot. Targets: ours/vanilla ≤ "
        << format("%.1f", vanilla_target) << " for every row unless the row sets its own (`target:` in rows.txt, "
           "shown in the targets column); ours/[*~ 1] ≤ " << format("%.1f", plain_target)
        << " for the rows of plain float arithmetic (kind \"plain\").\n\n";
    markdown_table(out, main_header, main_table(report, true));

    const auto misses = misses_of(report);
    out << "\n## Targets missed\n\n";
    if (misses.empty()) out << "None.\n";
    for (const auto &m : misses) out << "- " << miss_text(m, true) << "\n";

    const auto sweep = sweep_table(report);
    if (!sweep.empty()) {
        out << "\n## Block-size sweep\n\nThe block-wise rows at growing block sizes. Growth is ns per sample "
               "at N over ns per sample at the smallest N: it stays near 1 for a cost linear in N. Large "
               "blocks leave the processor's caches; [*~ 1] at the same N shows what that alone costs, so "
               "a cost growing faster than it should shows as a rising ours/[*~ 1].\n\n";
        markdown_table(out, sweep_header, sweep);
    }
    const auto creation = creation_table(report);
    if (!creation.empty()) {
        out << "\n## Creation\n\nCPU time to create one object (and to leave the host), and the growth of "
               "the host's peak resident memory per object.\n\n";
        markdown_table(out, creation_header, creation);
    }
    out << "\n## Rows\n\n";
    for (const auto &r : report.rows) {
        const Row &row = *r.row;
        out << "- `" << row.label << "` (" << kind_text(row) << "): `"
            << row.ours.front();
        // The arrow shows how many outlets feed the next box: "==>" for two, "=>" for one. Calling
        // front() on ours relies on parse_row(), which refuses a row without it.
        for (size_t i = 1; i < row.ours.size(); ++i) out << (row.ours.link(i) == 2 ? " ==> " : " => ") << row.ours[i];
        out << "`";
        // vanilla: is optional in a row, so its chain may be empty and front() must not be reached
        // then.
        if (!row.vanilla.empty()) {
            out << " against `" << row.vanilla.front();
            for (size_t i = 1; i < row.vanilla.size(); ++i)
                out << (row.vanilla.link(i) == 2 ? "` ==> `" : "` => `") << row.vanilla[i];
            out << "`";
        }
        if (!r.status.empty()) out << "; " << r.status;
        if (!row.note.empty()) out << ". " << row.note;
        out << "\n";
    }
    if (!block_costs.empty()) out << "\n" << block_costs;
}

}  // namespace bench
