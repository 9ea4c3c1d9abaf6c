"""The layout of a help patch, after the host's own reference patches.

Top: the object box as the title with a one-line description, [pd reference] at the right, a
rule. Then a paragraph on what the class does, the live example, a rule, "see also" with the
related classes as object boxes, and [pd META] at the bottom. The reference subpatch lists every
inlet (with the messages it takes), outlet and creation argument.
"""
import os

from pdpatch import Canvas, CHAR_W, LINE_H, text_lines

WIDTH = 660          # of the main canvas's content, from LEFT
LEFT = 20
PROSE = 88           # characters per line of the paragraphs
VERSION = "1.1"


def _help_names():
    """The help names that src/core/classes.txt gives (its fourth column), by class."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "core",
                        "classes.txt")
    with open(path) as f:
        rows = [line.split() for line in f if line.strip() and not line.startswith("#")]
    return {r[0]: r[3] for r in rows if len(r) > 3 and r[3] != "planned"}


HELP_NAMES = _help_names()


class Page:
    """One help patch.

    name: the class, whose help name (file help/<help>-help.pd) classes.txt gives; title: the text of the title
    box (the class name, with arguments where the bare object would complain); summary: the
    one-line description; intro: the paragraph under the title; inlets, outlets: lists of
    (type, text) entry lists, one list per inlet or outlet; arguments: (type, text) entries, or
    [] for none; see_also: object box texts; example: a function (canvas, y) -> y below it.
    """

    def __init__(self, name, summary, intro, inlets, outlets, arguments, see_also, example,
                 title=None, keywords="", notes=(), prelude=None):
        self.name, self.summary, self.intro = name, summary, intro
        self.inlets, self.outlets, self.arguments = inlets, outlets, arguments
        self.see_also, self.example = see_also, example
        self.help = HELP_NAMES.get(name, name)
        self.title = title or name
        self.keywords = keywords
        self.notes = notes  # paragraphs at the end of the reference
        self.prelude = prelude  # boxes that must exist before the title box is created


def _title(c, page, y, right_limit):
    box = c.obj(LEFT + 5, y, page.title)
    x = box.right + 12
    width = max(20, (right_limit - x) // CHAR_W)
    t = c.text(x, y, "- " + page.summary, width)
    return max(box.bottom, t.bottom)


def _entries(c, y, entries):
    for kind, text in entries:
        h1 = LINE_H * text_lines(kind + " -", 22)
        h2 = LINE_H * text_lines(text, 56)
        c.text(36, y, kind + " -", 22)
        c.text(200, y, text, 56)
        y += max(h1, h2) + 10
    return y


ORDINALS = ["1st", "2nd", "3rd", "4th", "5th", "6th"]


def _section(c, y, heading, groups):
    c.rule(10, y, 600, thick=5 if heading == "INLETS:" or heading == "INLET:" else 2, label=heading,
           color="#202020")
    y += 36
    for i, entries in enumerate(groups):
        if len(groups) > 1:
            c.rule(10, y, 600, thick=1, label=ORDINALS[i] + ":", color="#7c7c7c")
            y += 20
        y = _entries(c, y, entries)
        y += 6
    return y


def _none(c, y, heading, thick=2):
    c.rule(10, y, 600, thick=thick, label=heading, color="#202020")
    c.text(200, y + 12, "none", 20)
    return y + 48


def reference(page):
    c = Canvas("reference", 60, 60, 640, 400)
    y = _title(c, page, 15, 600) + 14
    if page.inlets:
        y = _section(c, y, "INLETS:" if len(page.inlets) > 1 else "INLET:", page.inlets)
    else:
        y = _none(c, y, "INLETS:", thick=5)
    if page.outlets:
        y = _section(c, y, "OUTLETS:" if len(page.outlets) > 1 else "OUTLET:", page.outlets)
    else:
        y = _none(c, y, "OUTLETS:")
    if page.arguments:
        y = _section(c, y, "ARGUMENTS:", [page.arguments])
    else:
        y = _none(c, y, "ARGUMENTS:")
    c.rule(10, y, 600, thick=5, color="#202020")
    y += 16
    for note in page.notes:
        y = c.para(20, y, note, 84)
    c.h = y + 40
    return c


def meta(page):
    c = Canvas("META", 80, 80, 560, 300)
    y = 10
    lines = [f"NAME {page.name}", f"DESCRIPTION {page.summary}"]
    if page.keywords:
        lines.append("KEYWORDS " + page.keywords)
    def kinds(entries):  # "set <symbol>" gives set, "hann, hanning" gives hann hanning
        words = [alt.split()[0] for k, _ in entries for alt in k.split(", ")]
        return " ".join(w for w in dict.fromkeys(words) if not w.startswith("<"))
    for i, entries in enumerate(page.inlets):
        lines.append(f"INLET_{i} " + kinds(entries))
    for i, entries in enumerate(page.outlets):
        lines.append(f"OUTLET_{i} " + kinds(entries))
    lines += ["LIBRARY vorlane", f"VERSION {VERSION}", "LICENSE BSD-3-Clause",
              "AUTHOR the vorlane developers"]
    for line in lines:
        y = c.para(10, y, line, 74, gap=6)
    c.h = y + 30
    return c


def render(page):
    c = Canvas(None, 60, 40, WIDTH + 2 * LEFT, 600)
    early = page.prelude(c) if page.prelude else None
    bottom = _title(c, page, 15, 480)
    ref = c.sub(495, 15, reference(page))
    c.text(ref.right + 8, 15, "<= click", 10)
    c.rule(LEFT - 5, bottom + 8, WIDTH, thick=1)
    y = bottom + 20
    for paragraph in [page.intro] if isinstance(page.intro, str) else page.intro:
        y = c.para(LEFT + 5, y, paragraph, PROSE, gap=8)
    y += 8
    y = page.example(c, y) if early is None else page.example(c, y, early)
    y += 10
    c.rule(LEFT - 5, y, WIDTH, thick=1)
    y += 14
    c.text(LEFT + 5, y + 2, "see also:", 10)
    x = LEFT + 90
    for name in page.see_also:
        w = CHAR_W * max(3, len(name)) + 6  # the host draws no box narrower than 3 characters
        if x + w > LEFT + 480:
            x, y = LEFT + 90, y + 30
        c.obj(x, y, name)
        x += w + 14
    m = c.sub(LEFT + 520, y, meta(page))
    c.text(LEFT + 520, y + 26, "vorlane " + VERSION, 14)
    c.h = y + 80
    text = "\n".join(c.render()) + "\n"
    _check_arrays(page, text)
    return text


WINDOWED = ("pafft~", "paifft~", "winfft~", "winifft~", "tabindex~")


def _check_arrays(page, text):
    """An FFT object without a window array, or with one the patch does not define, complains
    each time DSP starts: refuse such boxes."""
    import re
    for m in re.finditer(r"^#X obj \d+ \d+ (\S+)( [^;]*)?;", text, re.M):
        cls, args = m.group(1), (m.group(2) or "").split()
        if cls not in WINDOWED:
            continue
        if not args:
            raise ValueError(f"{page.name}: [{cls}] without an array name")
        name = args[0]
        if f"#X array {name} " not in text and f"array define {name} " not in text:
            raise ValueError(f"{page.name}: [{cls} {name}] names an array the patch lacks")
