#!/usr/bin/python3
"""The benchmark report: the figures, RESULTS.md and the charts, worked out from the raw times
that vorlane-bench writes into measurements.json (see README.md).

    report.py OUT/measurements.json   writes OUT/RESULTS.md, OUT/ratios.png and OUT/sweep.png

A figure is (median CPU of the patch - median CPU of the baseline) / (instances x units); its
noise is the median absolute deviation of the per-repetition differences, relative to it.
"""
import json
import math
import os
import re
import statistics
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402

VANILLA_TARGET = 1.0  # ours/vanilla, unless the row sets its own
PLAIN_TARGET = 1.5  # ours/[*~ 1] for the rows of plain float arithmetic
BLOCK_COSTS = re.compile(r"<!-- block costs -->.*?<!-- end of block costs -->\n?", re.S)


class Figure:
    """A cost per unit in seconds, with its relative noise."""

    def __init__(self, value, noise):
        self.value, self.noise = value, noise

    def __truediv__(self, other):
        if other.value <= 0:
            return None
        return Figure(self.value / other.value, math.hypot(self.noise, other.noise))


def figure(measure, variant):
    if measure is None or measure["problem"] or variant not in measure["variants"]:
        return None
    runs, base = measure["variants"][variant], measure["variants"]["baseline"]
    if not runs["cpu"] or not base["cpu"]:
        return None
    scale = runs["units"]
    value = (statistics.median(runs["cpu"]) - statistics.median(base["cpu"])) / scale
    deviations = [abs((a - b) / scale - value) for a, b in zip(runs["cpu"], base["cpu"])]
    return Figure(value, statistics.median(deviations) / value if value > 0 else 0)


def ratio(a, b):
    return a / b if a and b else None


def instructions(measure, variant):
    """Per unit under callgrind: the patch's total less the baseline's."""
    if measure is None:
        return None
    runs, base = measure["variants"].get(variant, {}), measure["variants"]["baseline"]
    if "instructions" not in runs or "instructions" not in base:
        return None
    return (runs["instructions"] - base["instructions"]) / runs["instruction_units"]


class Row:
    def __init__(self, row, measures):
        for key in ("label", "kind", "plain", "target", "block", "status", "note", "why"):
            setattr(self, key, row[key])
        self.ours_text, self.vanilla_text = row["ours"], row["vanilla"]  # the boxes, "a => b"
        at = {s["block"]: s for s in row["sizes"]}
        main = at.get(self.block)
        self.measure = measures[main["measure"]] if main else None
        reference = measures[main["reference"]] if main and main["reference"] is not None else None
        if self.measure and self.measure["problem"] and not self.status:
            self.status = self.measure["problem"]
        self.ours, self.vanilla = figure(self.measure, "ours"), figure(self.measure, "vanilla")
        self.unit = figure(reference, "ours")
        self.by_vanilla, self.by_unit = ratio(self.ours, self.vanilla), ratio(self.ours, self.unit)
        self.instr_ours = instructions(self.measure, "ours")
        self.instr_vanilla = instructions(self.measure, "vanilla")
        self.kb = None
        if self.kind == "create" and self.ours:
            v = self.measure["variants"]
            self.kb = (statistics.median(v["ours"]["rss_kb"]) - statistics.median(v["baseline"]["rss_kb"])) / v["ours"]["instances"]
        self.sweep = []  # (N, ours, vanilla, [*~ 1], problem)
        if self.kind == "block" and not self.status:
            for n in sorted(at):
                m = measures[at[n]["measure"]]
                self.sweep.append((n, figure(m, "ours"), figure(m, "vanilla"), figure(measures[at[n]["reference"]], "ours"), m["problem"]))
        self.misses = []  # (what, ratio, target)
        if self.by_vanilla and self.by_vanilla.value > self.target:
            self.misses.append(("ours/vanilla", self.by_vanilla, self.target))
        if self.plain and self.by_unit and self.by_unit.value > PLAIN_TARGET:
            self.misses.append(("ours/[*~ 1]", self.by_unit, PLAIN_TARGET))

    def misses_vanilla(self):
        return any(what == "ours/vanilla" for what, _, _ in self.misses)

    def misses_unit(self):
        return any(what == "ours/[*~ 1]" for what, _, _ in self.misses)

    @property
    def unit_name(self):
        return {"block": "ns/block", "control": "ns/bang", "create": "ms/object"}.get(self.kind, "ns/sample")

    def shown(self, seconds):
        """Seconds per unit in the unit the row shows."""
        return seconds * {"block": self.block * 1e9, "create": 1e3}.get(self.kind, 1e9)

    def kind_text(self):
        return self.kind + (" plain" if self.plain else "")

    def targets_text(self):
        parts = []
        for what, _, target in self.misses:
            if what == "ours/vanilla":
                parts.append("over vanilla" if target == VANILLA_TARGET else f"over {target:.1f}x vanilla")
            else:
                parts.append(f"over {PLAIN_TARGET:.1f}x [*~ 1]")
        if parts:
            return ", ".join(parts)
        return "met" if self.by_vanilla or (self.plain and self.by_unit) else "—"


def sig3(x):
    """Three significant digits, plain notation."""
    a = abs(x)
    return f"{x:.0f}" if a >= 100 else f"{x:.1f}" if a >= 10 else f"{x:.2f}" if a >= 1 else f"{x:.3f}"


def cost_text(row, f):
    return sig3(row.shown(f.value)) if f else "—"


def ratio_text(r, with_noise=True):
    if not r:
        return "—"
    short = lambda x: sig3(x) if x >= 10 else f"{x:.2f}"  # noqa: E731
    return short(r.value) + (" ± " + short(r.value * r.noise) if with_noise else "")


def instr_text(row, per_unit):
    return "—" if per_unit is None else sig3(per_unit * row.block if row.kind == "block" else per_unit)


MAIN_HEADER = ["row", "kind", "unit", "ours", "vanilla", "ours/vanilla", "ours/[*~ 1]", "instr ours", "instr vanilla", "targets"]
SWEEP_HEADER = ["row", "N", "ours ns/block", "vanilla ns/block", "ours ns/sample", "growth", "[*~ 1] ns/sample", "ours/[*~ 1]", "ours/vanilla"]


def main_table(rows, with_noise):
    table = []
    for r in rows:
        if r.status:
            table.append([r.label, r.kind_text(), r.unit_name] + [""] * 6 + [r.status])
        else:
            table.append([r.label, r.kind_text(), r.unit_name, cost_text(r, r.ours), cost_text(r, r.vanilla),
                          ratio_text(r.by_vanilla, with_noise), ratio_text(r.by_unit, with_noise),
                          instr_text(r, r.instr_ours), instr_text(r, r.instr_vanilla), r.targets_text()])
    return table


def sweep_table(rows):
    """Growth: ns per sample at N over ns per sample at the smallest N; 1 for a cost linear in N."""
    table = []
    for r in rows:
        first = r.sweep[0][1] if r.sweep else None
        for n, ours, vanilla, unit, problem in r.sweep:
            if problem:
                table.append([r.label, str(n)] + [""] * 6 + [problem])
                continue
            per_block = lambda f: sig3(f.value * n * 1e9) if f else "—"  # noqa: E731
            table.append([r.label, str(n), per_block(ours), per_block(vanilla), sig3(ours.value * 1e9) if ours else "—",
                          f"{ours.value / first.value:.2f}" if ours and first and first.value > 0 else "—",
                          sig3(unit.value * 1e9) if unit else "—", ratio_text(ratio(ours, unit), False),
                          ratio_text(ratio(ours, vanilla), False)])
    return table


def miss_text(row, what, r, target, code=True):
    label = f"`{row.label}`" if code else row.label
    other = f"vanilla {cost_text(row, row.vanilla)}" if what == "ours/vanilla" else f"[*~ 1] {cost_text(row, row.unit)}"
    text = f"{label}: {what} = {ratio_text(r)} (target {target:.1f}; ours {cost_text(row, row.ours)}, {other} {row.unit_name}"
    if what == "ours/vanilla" and row.instr_ours is not None and row.instr_vanilla is not None:
        text += f"; instructions {instr_text(row, row.instr_ours)} vs {instr_text(row, row.instr_vanilla)}"
    text += ")"
    if r.value - target <= 2 * r.value * r.noise:
        text += ", within the noise of the measurement"
    return text + ". " + (row.why or "No reason recorded in rows.txt.")


def markdown_table(header, table):
    cell = lambda s: s.replace("|", "\\|")  # noqa: E731
    lines = ["| " + " | ".join(map(cell, header)) + " |",
             "| " + " | ".join("---" if c in (0, len(header) - 1) else "---:" for c in range(len(header))) + " |"]
    for line in table:
        lines.append("| " + " | ".join(f"`{cell(v)}`" if c == 0 else cell(v) for c, v in enumerate(line)) + " |")
    return "\n".join(lines) + "\n"


def plain_table(header, table):
    widths = [max(len(line[c]) for line in [header] + table) for c in range(len(header))]
    out = []
    for line in [header] + table:
        cells = [line[0].ljust(widths[0])] + [v.rjust(w) for v, w in zip(line[1:-1], widths[1:-1])] + [line[-1]]
        out.append("  ".join(cells).rstrip())
    return "\n".join(out)


def write_markdown(data, rows, path):
    old = open(path).read() if os.path.exists(path) else ""
    kept = BLOCK_COSTS.search(old)  # written by vorlane-blocks, kept across runs
    md = ["# Benchmark results\n",
          f"- Date: {data['date']}",
          f"- Processor: {data['processor']}",
          f"- Kernels: {data['kernels']}",
          f"- Host: {data['host']}",
          f"- Sources: {data['sources']}",
          f"- Machine load (1, 5 and 15-minute load averages): {data['load_start']} at the start, "
          f"{data['load_end']} at the end of the run ({data['seconds']:.0f} s)" + (f"; {data['note']}" if data["note"] else ""),
          f"- Mode: {data['mode']} ({data['settings']})\n",
          "Each figure is the CPU time (user + system) of the host process running a generated patch, minus that of "
          "the same patch without the objects under test, divided by instances × samples (or bangs, or objects): the "
          "difference of the medians over the repetitions, which alternate ours, vanilla and baseline. Signal rows run "
          "at block size 64 and 44100 Hz unless the row says otherwise; block-wise rows are given per block of that "
          "size. ± is the median absolute deviation of the repetitions. `instr` is instructions per sample (per block, "
          "per bang) under callgrind, from a shorter run. All instances of a row read the same input block, so at small "
          "blocks the processor can learn a branch that depends on the data; the block-size sweep shows the cost where "
          f"it cannot. Targets: ours/vanilla ≤ {VANILLA_TARGET:.1f} for every row unless the row sets its own "
          "(`target:` in rows.txt, shown in the targets column); ours/[*~ 1] ≤ "
          f"{PLAIN_TARGET:.1f} for the rows of plain float arithmetic (kind \"plain\"). `ratios.png` charts both "
          "ratios, `sweep.png` the block-size sweep.\n",
          markdown_table(MAIN_HEADER, main_table(rows, True)),
          "## Targets missed\n"]
    misses = [miss_text(r, *m) for r in rows for m in r.misses]
    md.append("\n".join("- " + m for m in misses) + "\n" if misses else "None.\n")
    sweep = sweep_table(rows)
    if sweep:
        md += ["## Block-size sweep\n",
               "The block-wise rows at growing block sizes. Growth is ns per sample at N over ns per sample at the "
               "smallest N: it stays near 1 for a cost linear in N. Large blocks leave the processor's caches; [*~ 1] "
               "at the same N shows what that alone costs, so a cost growing faster than it should shows as a rising "
               "ours/[*~ 1].\n",
               markdown_table(SWEEP_HEADER, sweep)]
    created = [r for r in rows if r.kind == "create" and not r.status]
    if created:
        md += ["## Creation\n",
               "CPU time to create one object (and to leave the host), and the growth of the host's peak resident "
               "memory per object.\n",
               markdown_table(["row", "ms/object", "MB/object"],
                              [[r.label, cost_text(r, r.ours), sig3(r.kb / 1024) if r.kb is not None else "—"] for r in created])]
    md.append("## Rows\n")
    for r in rows:
        line = f"- `{r.label}` ({r.kind_text()}): `{r.ours_text}`" + (f" against `{r.vanilla_text}`" if r.vanilla_text else "")
        line += (f"; {r.status}" if r.status else "") + (f". {r.note}" if r.note else "")
        md.append(line)
    text = "\n".join(md) + "\n"
    if kept:
        text += "\n" + kept.group(0).rstrip("\n") + "\n"
    with open(path, "w") as f:
        f.write(text)


def ratio_chart(rows, path):
    """Two bars per row on a logarithmic axis: ours/vanilla and ours/[*~ 1], with their noise."""
    shown = [r for r in rows if not r.status and r.kind != "create" and (r.by_vanilla or r.by_unit)]
    if not shown:
        return
    # Fixed margins in inches: the labels on the left, the title and the legend above.
    height, top, bottom = 2.0 + 0.23 * len(shown), 1.3, 0.6
    left = 0.3 + 0.075 * max(len(r.label) for r in shown)
    fig, ax = plt.subplots(figsize=(left + 9, height))
    fig.subplots_adjust(left=left / (left + 9), right=1 - 0.3 / (left + 9), top=1 - top / height, bottom=bottom / height)
    bar = 0.38
    for i, r in enumerate(shown):
        bars = ((-bar / 2, r.by_vanilla, "tab:red" if r.misses_vanilla() else "tab:blue"),
                (bar / 2, r.by_unit, "tab:orange" if r.misses_unit() else "silver"))
        for offset, q, colour in bars:
            if not q:
                continue
            low = min(q.value * q.noise, q.value * 0.9)  # the noise, kept above zero on the log axis
            # From 1 to the ratio, so that a bar to the left is a row where ours costs less.
            ax.barh(i + offset, q.value - 1, left=1, height=bar, color=colour)
            ax.errorbar(q.value, i + offset, xerr=[[low], [q.value * q.noise]], color="0.2", elinewidth=0.6, capsize=1.5)
        if r.target != VANILLA_TARGET and r.by_vanilla:
            ax.plot([r.target] * 2, [i - bar, i], color="black", linewidth=1.5)
    ax.set_xscale("log")
    values = [q.value for r in shown for q in (r.by_vanilla, r.by_unit) if q]
    ax.set_xlim(10 ** math.floor(math.log10(min(values + [0.5]))), 10 ** math.ceil(math.log10(max(values + [2]))))
    ax.axvline(1, color="black", linewidth=1)
    ax.axvline(PLAIN_TARGET, color="tab:orange", linewidth=1, linestyle="--")
    ax.set_yticks(range(len(shown)), [r.label for r in shown], fontsize=8, family="monospace")
    ax.set_ylim(len(shown) - 0.5, -0.5)
    ax.xaxis.set_major_formatter(matplotlib.ticker.FuncFormatter(lambda x, _: f"{x:g}"))
    ax.tick_params(axis="x", top=True, labeltop=True)  # a tall chart is read from the top too
    ax.grid(axis="x", which="both", color="0.9")
    ax.set_axisbelow(True)
    ax.set_xlabel("CPU time ratio (logarithmic; below 1: ours costs less)")
    fig.suptitle("vorlane against vanilla Pd and against [*~ 1], per row of bench/rows.txt", y=1 - 0.15 / height)
    ax.legend(handles=[Patch(color="tab:blue", label="ours / vanilla"),
                       Patch(color="tab:red", label="ours / vanilla over the row's target"),
                       Patch(color="silver", label="ours / [*~ 1]"),
                       Patch(color="tab:orange", label=f"ours / [*~ 1] over {PLAIN_TARGET:g} (plain rows)"),
                       plt.Line2D([], [], color="black", linewidth=1.5, label="the row's own ours/vanilla target"),
                       plt.Line2D([], [], color="tab:orange", linestyle="--", label=f"{PLAIN_TARGET:g} × [*~ 1]"),
                       plt.Line2D([], [], color="0.2", marker="|", linestyle="", label="± the noise of the ratio")],
              loc="lower left", bbox_to_anchor=(0, 1 + 0.25 / (height - top - bottom)), ncols=4, fontsize=8, frameon=False)
    fig.savefig(path, dpi=100)
    plt.close(fig)


def sweep_chart(rows, path):
    """One panel per block-wise row: ns per sample over N, ours, vanilla and [*~ 1]."""
    swept = [r for r in rows if r.sweep and not r.status]
    if not swept:
        return
    columns = min(5, len(swept))
    lines = math.ceil(len(swept) / columns)
    fig, axes = plt.subplots(lines, columns, figsize=(3.2 * columns, 2.4 * lines + 0.8), squeeze=False, layout="constrained")
    for ax in axes.flat[len(swept):]:
        ax.set_visible(False)
    for ax, r in zip(axes.flat, swept):
        for index, name, style in ((1, "ours", "o-"), (2, "vanilla", "s--"), (3, "[*~ 1] at the same N", ":")):
            points = [(p[0], p[index].value * 1e9) for p in r.sweep if p[index] and p[index].value > 0]
            if points:
                ax.plot(*zip(*points), style, label=name, markersize=3,
                        color={"ours": "tab:blue", "vanilla": "tab:green"}.get(name, "0.5"))
        ax.set_xscale("log", base=2)
        ax.set_yscale("log")
        ax.set_xticks([p[0] for p in r.sweep], [str(p[0]) for p in r.sweep], fontsize=7)
        plain = matplotlib.ticker.FuncFormatter(lambda y, _: f"{y:g}")
        ax.yaxis.set_major_formatter(plain)
        low, high = ax.get_ylim()  # within one decade the minor ticks carry the numbers
        ax.yaxis.set_minor_formatter(plain if high < 10 * low else matplotlib.ticker.NullFormatter())
        ax.tick_params(axis="y", which="both", labelsize=7)
        ax.set_title(r.label, fontsize=8, family="monospace")
        ax.grid(which="major", color="0.9")
    for ax in axes[:, 0]:
        ax.set_ylabel("ns per sample", fontsize=8)
    for ax in axes[-1, :]:
        ax.set_xlabel("block size N", fontsize=8)
    axes.flat[0].legend(fontsize=7)
    fig.suptitle("Block-size sweep: CPU time per sample (flat for a cost linear in N)", fontsize=11)
    fig.savefig(path, dpi=90)
    plt.close(fig)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: report.py OUT/measurements.json")
    source = sys.argv[1]
    out = os.path.dirname(os.path.abspath(source))
    with open(source) as f:
        data = json.load(f)
    rows = [Row(row, data["measures"]) for row in data["rows"]]
    print(f"\nprocessor: {data['processor']}\nkernels: {data['kernels']}\n")
    print(plain_table(MAIN_HEADER, main_table(rows, False)))
    misses = [miss_text(r, *m, code=False) for r in rows for m in r.misses]
    print(f"\ntargets missed: {len(misses)}")
    for m in misses:
        print("- " + m)
    write_markdown(data, rows, os.path.join(out, "RESULTS.md"))
    written = ["RESULTS.md"]
    for name, chart in (("ratios.png", ratio_chart), ("sweep.png", sweep_chart)):
        path = os.path.join(out, name)
        if os.path.exists(path):
            os.remove(path)  # a chart of an earlier run would pass for this one's
        chart(rows, path)
        if os.path.exists(path):
            written.append(name)
    print(f"\nwrote {', '.join(written)} into {out}")


if __name__ == "__main__":
    main()
