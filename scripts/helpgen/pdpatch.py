"""Writes Pd patch files and lays out the parts every help patch shares.

A Canvas collects boxes (each call returns a Box with its index and an estimate of its size, so
the next box can be placed below it) and connections, and prints itself in Pd's file format.
The sizes are those of the host's font 12: 7 pixels per character, 16 per line.
"""
import re
import textwrap

CHAR_W, LINE_H, BOX_H = 7, 16, 21
FONT = 12

_NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$")


def check_comment(text):
    """Refuses text the host would rewrite when it loads the comment."""
    if ";" in text or "\\" in text or "{" in text or "}" in text:
        raise ValueError(f"comment with ; \\ or braces: {text!r}")
    for word in text.replace(",", " ").split():
        if _NUMBER.match(word) and abs(float(word)) > 3.4028234663852886e38:
            raise ValueError(f"the host would print {word!r} as inf: {text!r}")
        if _NUMBER.match(word) and "%g" % float(word) != word:
            raise ValueError(f"the host would print {word!r} as {'%g' % float(word)!r}: {text!r}")


def escape(text):
    return text.replace("$", "\\$").replace(",", " \\,").replace(";", " \\;")


def number_span(width, label):
    """The room a number box of `width` digits takes with its label at its right."""
    return CHAR_W * width + 4 + 2 + CHAR_W * len(label) + 14


class Box:
    def __init__(self, index, x, y, w, h):
        self.index, self.x, self.y, self.w, self.h = index, x, y, w, h

    @property
    def bottom(self):
        return self.y + self.h

    @property
    def right(self):
        return self.x + self.w


def text_lines(text, width):
    lines = 0
    for paragraph in text.split("\n"):
        lines += max(1, len(textwrap.wrap(paragraph, width)))
    return lines


class Canvas:
    def __init__(self, name=None, x=0, y=50, w=700, h=600):
        self.name, self.x, self.y, self.w, self.h = name, x, y, w, h
        self.lines = []  # (kind, payload): "line" with text, "sub" with (Canvas, x, y)
        self.count = 0
        self.connections = []
        self.coords = None  # graph-on-parent: (width, height, x margin, y margin)

    def _add(self, line, x, y, w, h):
        self.lines.append(line)
        box = Box(self.count, x, y, w, h)
        self.count += 1
        return box

    def obj(self, x, y, text):
        return self._add(f"#X obj {x} {y} {escape(text)};", x, y, CHAR_W * max(3, len(text)) + 6,
                         BOX_H)

    def msg(self, x, y, text, width=None):
        """A message box; with a width (in characters) its text wraps."""
        pieces = [p for p in text.split(";")]
        lines = len(pieces)
        w = CHAR_W * max(len(p.strip()) for p in pieces) + 12
        suffix = ""
        if width:
            lines = text_lines(text, width)
            w = CHAR_W * width + 12
            suffix = f", f {width}"
        return self._add(f"#X msg {x} {y} {escape(text)}{suffix};", x, y, w,
                         BOX_H + LINE_H * (lines - 1))

    def text(self, x, y, text, width):
        check_comment(text)
        h = LINE_H * text_lines(text, width) + 4
        return self._add(f"#X text {x} {y} {escape(text)}, f {width};", x, y, CHAR_W * width, h)

    def number(self, x, y, width=5, label="-", where=1, receive="-"):
        """A number box; `where` places its label: 0 left, 1 right, 2 above, 3 below. Above or
        below, the wires into or out of the box would run through the label."""
        if " " in label:
            raise ValueError(f"a number box label is one word: {label!r}")
        return self._add(f"#X floatatom {x} {y} {width} 0 0 {where} {escape(label)} "
                         f"{escape(receive)} - 0;", x, y,
                         CHAR_W * width + 4, BOX_H)

    def toggle(self, x, y, init=None):
        flag, value = (1, init) if init is not None else (0, 0)
        return self._add(f"#X obj {x} {y} tgl 19 {flag} empty empty empty 17 7 0 10 #dfdfdf #000000 "
                         f"#000000 {value} 1;", x, y, 19, 19)

    def bang(self, x, y):
        return self._add(f"#X obj {x} {y} bng 19 250 50 0 empty empty empty 17 7 0 10 #dfdfdf "
                         "#000000 #000000;", x, y, 19, 19)

    def slider(self, x, y, lo, hi, width=128, label="empty", send="empty"):
        return self._add(f"#X obj {x} {y} hsl {width} 18 {lo} {hi} 0 0 {escape(send)} empty {label} -2 -9 0 "
                         "10 #dfdfdf #000000 #000000 0 1;", x, y, width, 18)

    def rule(self, x, y, width, thick=1, label="empty", color="#000000"):
        yoff = 18 if thick >= 5 else 12
        return self._add(f"#X obj {x} {y} cnv {thick} {width} {thick} empty empty {label} 8 {yoff} 0 "
                         f"13 {color} #000000 0;", x, y, width, thick)

    def graph(self, x, y, array, size, w, h, lo, hi, values=None, points=True):
        """An array in a graph of its own; values given are saved with the patch."""
        style = 1 if points else 0  # in the file, bit 2 asks for points, without it a polygon
        flags = 8 + 2 * style + (1 if values is not None else 0)  # 8: the name is not drawn
        body = [f"#N canvas 0 50 450 250 (subpatch) 0;",
                f"#X array {escape(array)} {size} float {flags};"]
        if values is not None:
            body.append("#A 0 " + " ".join("%g" % v for v in values) + ";")
        body.append(f"#X coords 0 {hi:g} {size} {lo:g} {w} {h} 1 0 0;")
        body.append(f"#X restore {x} {y} graph;")
        return self._add("\n".join(body), x, y, w, h)

    def sub(self, x, y, canvas):
        """A subpatch box [pd name] holding `canvas`."""
        self.lines.append(("sub", canvas, x, y))
        box = Box(self.count, x, y, CHAR_W * (len(canvas.name) + 3) + 6, BOX_H)
        self.count += 1
        return box

    def place(self, box, x, y):
        """Moves a box made earlier (so that it can come first in the file but sit anywhere)."""
        line = self.lines[box.index]
        if line.startswith("#N canvas"):  # a graph: its position is on the restore line
            head, restore = line.rsplit("\n", 1)
            self.lines[box.index] = head + "\n" + f"#X restore {x} {y} graph;"
        else:
            rest = line.split(" ", 4)
            self.lines[box.index] = " ".join(rest[:2] + [str(x), str(y)] + rest[4:])
        box.x, box.y = x, y

    def connect(self, a, outlet, b, inlet):
        self.connections.append((a.index, outlet, b.index, inlet))

    def chain(self, *boxes):
        """Connects the left outlet of each box to the left inlet of the next."""
        for a, b in zip(boxes, boxes[1:]):
            self.connect(a, 0, b, 0)

    def para(self, x, y, text, width, gap=10):
        """A comment; returns the y below it."""
        return self.text(x, y, text, width).bottom + gap

    def render(self, top=True):
        out = []
        header = f"#N canvas {self.x} {self.y} {self.w} {self.h} "
        out.append(header + (f"{FONT};" if top else f"{escape(self.name)} 0;"))
        for line in self.lines:
            if isinstance(line, tuple):
                _, canvas, x, y = line
                out.extend(canvas.render(top=False))
                out.append(f"#X restore {x} {y} pd {escape(canvas.name)};")
            else:
                out.append(line)
        for a, o, b, i in self.connections:
            out.append(f"#X connect {a} {o} {b} {i};")
        if self.coords:
            w, h, xm, ym = self.coords
            out.append(f"#X coords 0 -1 1 1 {w} {h} 2 {xm} {ym};")  # 2: the name is hidden
        return out
