"""Parts of the live examples: the DSP switch, a level control before the sound card, number
readouts of signals, and editable blocks played into an object."""
from pdpatch import Canvas, CHAR_W, BOX_H, number_span


def dsp_switch(c, x, y):
    """A toggle that switches DSP, as in the host's patches. Returns the y below it."""
    t = c.toggle(x, y)
    m = c.msg(x, y + 30, "; pd dsp $1")
    c.connect(t, 0, m, 0)
    c.text(x + 28, y, "DSP on/off", 12)
    return m.bottom + 12


def output(c, x, y):
    """A level control in front of [dac~], built from vanilla objects: a slider in dB (100 is
    unity), a 50 ms ramp and both channels. Starts silent. Returns the box; inlet 0 is the sound."""
    s = Canvas("output", 80, 80, 420, 300)
    inlet = s.obj(20, 120, "inlet~")
    slider = s.slider(106, 42, 0, 100, width=110, label="level")
    number = s.number(224, 42, 4, label="dB", where=1)
    db = s.obj(240, 120, "dbtorms")
    ramp = s.obj(240, 150, "pack f 50")
    line = s.obj(240, 180, "line~")
    gain = s.obj(20, 210, "*~")
    dac = s.obj(20, 250, "dac~")
    s.connect(slider, 0, number, 0)
    s.connect(slider, 0, db, 0)
    s.chain(db, ramp, line)
    s.connect(inlet, 0, gain, 0)
    s.connect(line, 0, gain, 1)
    s.connect(gain, 0, dac, 0)
    s.connect(gain, 0, dac, 1)
    s.coords = (180, 44, 100, 24)
    box = c.sub(x, y, s)
    box.w, box.h = 180, 44
    c.text(x + 190, y + 6, "<= sound out: raise the level", 16)
    return box


def ticker(c, x, y, period=100):
    """[loadbang] into [metro]; returns the metro box."""
    lb = c.obj(x, y, "loadbang")
    m = c.obj(x, y + 30, f"metro {period}")
    c.connect(lb, 0, m, 0)
    return m


def readouts(c, obj, outlets, y, metro, x0=None, step=120, width=10):
    """[snapshot~] and a labelled number box under each listed signal outlet of `obj`.
    outlets: list of (outlet number, label). Returns the y below them."""
    x = obj.x if x0 is None else x0
    for n, (outlet, label) in enumerate(outlets):
        s = c.obj(x + n * step, y, "snapshot~")
        c.connect(obj, outlet, s, 0)
        c.connect(metro, 0, s, 0)
        num = c.number(x + n * step, y + 48, width, label=label)
        c.connect(s, 0, num, 0)
    return y + 48 + BOX_H + 10


def inputs(c, x, y, values, labels, step=120, width=7):
    """[loadbang] giving example values to a row of labelled number boxes; returns the boxes
    and the y below them."""
    lb = c.obj(x, y, "loadbang")
    m = c.msg(x, y + 28, " ".join("%g" % v for v in values))
    c.connect(lb, 0, m, 0)
    src = m
    if len(values) > 1:
        src = c.obj(x, y + 56, "unpack" + " f" * len(values))
        c.connect(m, 0, src, 0)
    ny = (y + 100) if len(values) > 1 else (y + 72)
    boxes = []
    for n, label in enumerate(labels):
        b = c.number(x + n * step, ny, width, label=label)
        c.connect(src, n if len(values) > 1 else 0, b, 0)
        boxes.append(b)
    return boxes, ny + BOX_H + 14


def numeric(obj_text, values, in_labels, out_labels, inlets=None, note=None, step=120, x=25,
            switch=True):
    """An example of a per-sample object on this window's signals (block size 64): number boxes
    into its inlets, its outlets read back by [snapshot~]. `inlets` maps number boxes to inlet
    numbers (default 0, 1, ...); out_labels: one label per outlet, None to leave one unread."""
    step = max([step] + [number_span(7, l) for l in in_labels] +
               [number_span(10, l) for l in out_labels if l])

    def example(c, y):
        if switch:
            y = dsp_switch(c, x, y)
        boxes, y = inputs(c, x, y, values, in_labels, step=step)
        o = c.obj(x, y, obj_text)
        for n, b in enumerate(boxes):
            c.connect(b, 0, o, (inlets or list(range(len(boxes))))[n])
        # The metro beside the object: its wires to the readouts pass below the object.
        m = ticker(c, max(x + step * len(boxes), o.right + 30), y - 30)
        y = readouts(c, o, [(n, l) for n, l in enumerate(out_labels) if l], y + 40, m,
                     step=step)
        if note:
            y = c.para(x, y, note, 86)
        return y
    return example


def block_graph(c, x, y, array, values, lo, hi, title, w=256, h=100):
    """A 64-point array in a graph, its values saved with the patch (drawn as bars, editable with
    the mouse), with a heading above."""
    _heading(c, x, y, title, w)
    g = c.graph(x, y + 24, array, len(values), w, h, lo, hi, values=values)
    return g


def _heading(c, x, y, title, w):
    if len(title) > w // CHAR_W:
        raise ValueError(f"graph heading longer than its graph: {title!r}")
    c.text(x, y, title, w // CHAR_W)


def out_graph(c, x, y, array, size, lo, hi, title, w=256, h=100, points=True):
    _heading(c, x, y, title, w)
    return c.graph(x, y + 24, array, size, w, h, lo, hi, points=points)


def blocks(obj_text, in_arrays, outs, controls=(), messages=(), extra=None, note=None):
    """An example of a bin-processing object on blocks of 64 samples drawn in graphs: each input
    array is played as a block every tick by [tabreceive~]; the outputs are drawn ("graph") or
    read by [snapshot~] ("number"), or shown as they come ("float").

    in_arrays: (array, values, lo, hi, title) per signal inlet, from the left.
    outs: (outlet, "graph", array, lo, hi, title), (outlet, "number", label) or
          (outlet, "float", label).
    controls: (inlet, label, value) number boxes with a first value, or (inlet, label, value,
              selector) for a number box sent as that message.
    messages: message boxes beside the object, into its left inlet.
    extra: a function (canvas, object box, y) -> y for more boxes after the outputs."""
    def example(c, y):
        y = dsp_switch(c, 25, y)
        c.text(25, y, "Draw into the input graphs with the mouse: the outputs follow.", 70)
        y += 30
        rec = []
        for n, (array, values, lo, hi, title) in enumerate(in_arrays):
            gx = 25 + 320 * (n % 2)
            gy = y + 150 * (n // 2)
            block_graph(c, gx, gy, array, values, lo, hi, title, w=300, h=100)
        y += 150 * ((len(in_arrays) + 1) // 2)
        rx = 25
        for n, (array, *_rest) in enumerate(in_arrays):
            rec.append(c.obj(rx, y, "tabreceive~ " + array))
            rx = rec[-1].right + 15
        msgs = []
        for text in messages:
            msgs.append(c.msg(rx + 10, y, text))
            rx = msgs[-1].right + 2
        y += 40
        boxes = []
        if controls:
            lb = c.obj(400, y - 40, "loadbang")
            m = c.msg(400, y - 12, " ".join("%g" % k[2] for k in controls))
            c.connect(lb, 0, m, 0)
            src = m
            if len(controls) > 1:
                src = c.obj(400, y + 16, "unpack" + " f" * len(controls))
                c.connect(m, 0, src, 0)
            for n, (inlet, label, _v, *selector) in enumerate(controls):
                b = c.number(400 + 80 * n, y + 62, 5, label=label)
                c.connect(src, n if len(controls) > 1 else 0, b, 0)
                if selector:
                    m = c.msg(400 + 80 * n, y + 92, selector[0] + " $1")
                    c.connect(b, 0, m, 0)
                    b = m
                boxes.append((b, inlet))
            y += 130 if any(len(k) > 3 for k in controls) else 100
        o = c.obj(25, y, obj_text)
        for n, r in enumerate(rec):
            c.connect(r, 0, o, n)
        for b, inlet in boxes:
            c.connect(b, 0, o, inlet)
        for m in msgs:
            c.connect(m, 0, o, 0)
        if any(kind in ("graph", "number") for _o, kind, *_r in outs):
            metro = ticker(c, 580, y - 60, 100)
        y += 40
        numbers = [x for x in outs if x[1] in ("number", "float")]
        graphs = [x for x in outs if x[1] == "graph"]
        x = 25
        for outlet, kind, label in numbers:
            if kind == "number":
                s = c.obj(x, y, "snapshot~")
                c.connect(o, outlet, s, 0)
                c.connect(metro, 0, s, 0)
                n = c.number(x, y + 48, 9, label=label)
                c.connect(s, 0, n, 0)
            else:
                n = c.number(x, y + 48, 9, label=label)
                c.connect(o, outlet, n, 0)
            x += 140
        if numbers:
            y += 90
        wx = 25
        for n, (outlet, _k, array, lo, hi, title) in enumerate(graphs):
            w = c.obj(wx, y, "tabwrite~ " + array)
            c.connect(o, outlet, w, 0)
            c.connect(metro, 0, w, 0)
            wx = w.right + 15
        if graphs:
            y += 40
        for n, (outlet, _k, array, lo, hi, title) in enumerate(graphs):
            gx = 25 + 320 * (n % 2)
            gy = y + 150 * (n // 2)
            out_graph(c, gx, gy, array, 64, lo, hi, title, w=300, h=100)
        y += 150 * ((len(graphs) + 1) // 2)
        if extra:
            y = extra(c, o, y)
        if note:
            y = c.para(25, y, note, 86)
        return y
    return example


def twin(first_text, first_values, first_labels, second_text, second_values, second_labels,
         out_labels, second_note=None, step=110):
    """An object without arguments (every operand a signal), then with arguments (the right
    operands constants, set by the arguments and the float inlets)."""
    first = numeric(first_text, first_values, first_labels, out_labels, step=step, switch=False)
    second = numeric(second_text, second_values, second_labels, out_labels, step=step,
                     note=second_note, switch=False)

    def example(c, y):
        y = dsp_switch(c, 25, y)
        c.text(25, y, "Without arguments every operand is a signal:", 60)
        y = first(c, y + 26)
        c.text(25, y, "With arguments the right operands are constants, set by the arguments "
                      "and by floats to the right inlets (from the next block on):", 86)
        return second(c, y + 44)
    return example
