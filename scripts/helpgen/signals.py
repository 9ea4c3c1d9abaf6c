"""Help pages of the signal utilities: per-sample conversions, the operators, quantizing and
scaling, block utilities and control bridges."""
import math

from layout import Page
from common import sig, flt
import parts

PAGES = []


def page(*args, **kw):
    PAGES.append(Page(*args, **kw))


NO_ARGS = []
MAIN_FLOAT = "A float sets a constant input while no signal is connected."

# ---------------------------------------------------------------- per-sample conversions

ANGLES = ["degtorad~", "radtodeg~", "degtoturn~", "turntodeg~", "radtoturn~", "turntorad~"]


def unary(name, summary, intro, value, in_label, out_label, see, note=None, keywords="",
          example=None):
    page(name, summary, intro + " It works sample by sample and keeps nothing between blocks.",
         inlets=[[sig("the input. " + MAIN_FLOAT)]], outlets=[[sig(f"the {out_label}.")]],
         arguments=NO_ARGS, see_also=see,
         example=example or parts.numeric(name, [value], [in_label], [out_label], note=note),
         keywords=keywords)


def bitsafe_example(c, y):
    """Infinities and NaN made on purpose: 1e+39 is beyond the floats and reads as infinity,
    and infinity times 0 is NaN."""
    y = parts.dsp_switch(c, 25, y)
    c.text(25, y, "Click a value, then times 1 or times 0: inf and -inf are plus and minus "
                  "infinity (written in the file as a number too large for a float), and "
                  "infinity times 0 is NaN here.", 86)
    y += 60
    values = [c.msg(25, y, "0.5")]
    for text in ("1e+39", "-1e+39"):
        values.append(c.msg(values[-1].right + 16, y, text))
    s = c.obj(25, y + 40, "sig~")
    for v in values:
        c.connect(v, 0, s, 0)
    ones = [c.msg(200, y + 40, "1"), c.msg(230, y + 40, "0")]
    c.text(265, y + 40, "times", 8)
    mul = c.obj(25, y + 80, "*~ 1")
    c.connect(s, 0, mul, 0)
    for m in ones:
        c.connect(m, 0, mul, 1)
    safe = c.obj(25, y + 110, "bitsafe~")
    c.connect(mul, 0, safe, 0)
    metro = parts.ticker(c, 350, y + 50)
    snap = c.obj(25, y + 150, "snapshot~")
    c.connect(safe, 0, snap, 0)
    c.connect(metro, 0, snap, 0)
    out = c.number(25, y + 190, 12, label="output")
    c.connect(snap, 0, out, 0)
    return c.para(25, y + 230, "0.5 passes unchanged, infinity gives 3.40282e+38, minus "
                               "infinity -3.40282e+38, and 0 replaces NaN.", 86)


unary("amptodb~", "amplitude to decibels", "[amptodb~] outputs 20 log10 of each sample, computed "
      "in double precision: 1 gives 0 dB, 0.1 gives -20 dB. 0 gives the lowest float, about "
      "-3.4e+38, never minus infinity, and a negative amplitude gives NaN.",
      0.5, "amplitude", "dB", ["dbtoamp~", "magtodb~", "cartodb~", "rmstodb~"],
      note="0.5 is about -6 dB.")
unary("dbtoamp~", "decibels to amplitude", "[dbtoamp~] outputs 10 to the power x/20 of each "
      "sample x, computed in double precision: 0 dB gives 1, -20 dB gives 0.1. Beyond about 770 "
      "dB the result is the largest float instead of infinity.",
      -6, "dB", "amplitude", ["amptodb~", "dbtomag~", "dbtorms~"],
      note="-6 dB is about half the amplitude.")
for a, b, fa, fb, factor, v in [
        ("degtorad~", "degrees", "radians", "degrees to radians", "pi/180", 180),
        ("radtodeg~", "radians", "degrees", "radians to degrees", "180/pi", 3.14159),
        ("degtoturn~", "degrees", "turns", "degrees to turns", "1/360", 90),
        ("turntodeg~", "turns", "degrees", "turns to degrees", "360", 0.25),
        ("radtoturn~", "radians", "turns", "radians to turns", "1/(2 pi)", 3.14159),
        ("turntorad~", "turns", "radians", "turns to radians", "2 pi", 0.5)]:
    unary(a, fb, f"[{a}] converts angles from {b} to {fa}: each sample is multiplied by "
          f"{factor} (in double precision, rounded once).", v, b, fa,
          [n for n in ANGLES if n != a] + ["piwrap~"])
unary("recip~", "reciprocal", "[recip~] outputs 1/x of each sample x. Division by zero gives the "
      "largest float with the sign of the zero, an overflow gives the largest float, an "
      "infinity gives 0 and NaN gives 0: the output is always finite.",
      4, "input", "reciprocal", ["neg~", "bitsafe~", "cmplxdiv~"])
unary("neg~", "negation", "[neg~] inverts the sign bit of each sample: 0 gives -0 and -0 gives "
      "0, infinities change sign and a NaN keeps its payload.",
      2.5, "input", "negated", ["recip~", "ctltosig~"])
unary("piwrap~", "wrap a phase into -pi to pi", "[piwrap~] wraps each sample, an angle in "
      "radians, into the range -pi to pi by whole turns. Infinities give NaN.",
      4, "radians", "wrapped", ["phasedelta~", "cartophase~", "radtoturn~", "wrap~"],
      note="4 radians is 4 - 2 pi, about -2.283, after wrapping.")
unary("bitsafe~", "replace NaN and infinities", "[bitsafe~] replaces NaN by 0, plus infinity by "
      "the largest float and minus infinity by the lowest. Every finite sample, denormals "
      "included, passes unchanged. Put it after anything that may blow up.",
      0.5, "input", "output", ["recip~", "softclip~", "clip~"], example=bitsafe_example)


def softclip_example(c, y):
    first = parts.numeric("softclip~", [0.5], ["input"], ["output"],
                          note="0.5 gives 0.6875, and 2 gives 1, the limit.")
    y = first(c, y)
    c.text(25, y, "Hear it: a sine wave driven into the clipper. The more drive, the closer it "
                  "comes to a square wave, its corners still rounded.", 86)
    lb = c.obj(120, y + 40, "loadbang")  # above the value it gives, so its wire goes down
    m = c.msg(120, y + 70, "4")
    osc = c.obj(25, y + 100, "osc~ 220")
    d = c.number(120, y + 100, 5, label="drive", where=1)
    c.connect(lb, 0, m, 0)
    c.connect(m, 0, d, 0)
    mul = c.obj(25, y + 136, "*~ 1")
    clip = c.obj(25, y + 166, "softclip~")
    c.connect(osc, 0, mul, 0)
    c.connect(d, 0, mul, 1)
    c.connect(mul, 0, clip, 0)
    o = parts.output(c, 25, y + 206)
    c.connect(clip, 0, o, 0)
    return y + 266


page("softclip~", "cubic soft clipper",
     "[softclip~] outputs 1.5x - 0.5x*x*x between -1 and 1 and -1 or 1 outside: the curve meets "
     "the limits with zero slope, so loud signals are rounded off instead of cut. NaN stays NaN.",
     inlets=[[sig("the input. " + MAIN_FLOAT)]], outlets=[[sig("the clipped signal.")]],
     arguments=NO_ARGS, see_also=["clip~", "bitsafe~", "scale~"], example=softclip_example)

# ---------------------------------------------------------------- operators

OPS = [("!&&~", "logical not-and", "1 unless both operands are true (not 0), else 0",
        [1, 1], 1),
       ("!=~", "not equal", "1 where a differs from b (also when either is NaN), else 0",
        [1, 2], 1),
       ("!||~", "logical not-or", "1 where both operands are false (0), else 0",
        [0, 0], 0),
       ("&&~", "logical and", "1 where both operands are true (not 0), else 0",
        [1, 0.5], 1),
       ("%~", "remainder", "the remainder of a / b with the quotient truncated toward "
        "zero, so it has the sign of a (7 % 3 is 1, -7 % 3 is -1). Where it is undefined (b is "
        "0, a is infinite, an operand is NaN) the output is 0", [7, 3], 3),
       ("<=~", "less than or equal", "1 where a is less than or equal to b, else 0 (0 "
        "when either is NaN)", [2, 3], 3),
       ("<~", "less than", "1 where a is less than b, else 0 (0 when either is NaN)",
        [2, 3], 3),
       ("==~", "equal", "1 where a equals b, else 0 (0 when either is NaN, and -0 equals "
        "0)", [3, 3], 3),
       (">=~", "greater than or equal", "1 where a is greater than or equal to b, else 0 "
        "(0 when either is NaN)", [4, 3], 3),
       (">~", "greater than", "1 where a is greater than b, else 0 (0 when either is "
        "NaN)", [4, 3], 3),
       ("||~", "logical or", "1 where either operand is true (not 0), else 0",
        [0, 1], 0)]
COMPARISONS = ["==~", "!=~", "<~", "<=~", ">~", ">=~"]
LOGIC = ["&&~", "||~", "!&&~", "!||~", "!~"]

for name, summary, rule, values, constant in OPS:
    family = COMPARISONS if name in COMPARISONS else LOGIC if name in LOGIC else ["rounder~",
                                                                                 "trunc~"]
    truth = "" if name in COMPARISONS or name == "%~" else (" A sample counts as true when it is "
                                                            "not 0: a NaN is true.")
    page(name, summary, f"[{name}] outputs {rule}, sample by sample.{truth} Without an argument "
         "both operands are signals, with one the right operand is a constant.",
         inlets=[[sig("the left operand a. " + MAIN_FLOAT)],
                 [sig("without an argument: the right operand b. A float sets it while no "
                      "signal is connected."),
                  flt("with an argument: the constant b, from the next block on.")]],
         outlets=[[sig("the result." if name == "%~" else "1 or 0 in every sample.")]],
         arguments=[("1) float", "the constant b (optional: without it b is a signal). A symbol "
                                 "gives 0, more arguments are reported and ignored.")],
         see_also=[n for n in family if n != name],
         example=parts.twin(name, values, ["a", "b"], f"{name} {constant}", values, ["a", "b"],
                            ["result"]),
         keywords="operator")

page("!~", "logical not", "[!~] outputs 1 where the input is 0 (of either sign), else 0, and a NaN "
     "counts as true, so it gives 0 as well.",
     inlets=[[sig("the input. " + MAIN_FLOAT)]], outlets=[[sig("1 or 0 in every sample.")]],
     arguments=NO_ARGS, see_also=[n for n in LOGIC if n != "!~"],
     example=parts.numeric("!~", [0], ["input"], ["result"], note="0 gives 1, and 3 gives 0 here."),
     keywords="operator")

# ---------------------------------------------------------------- quantizing and scaling

PRECISION = ("precision <float>", "the number of decimal digits, from 0 (whole numbers) to 7, "
             "while 8 or more leave the signal unchanged and below 0 means whole numbers. A "
             "fraction above 1 counts as the next whole number (1.5 gives 2 digits), one below "
             "1 as 0 digits.")


def quantizer(name, verb, summary, example_note):
    page(name, summary,
         f"[{name}] {verb} each sample to a number of decimal digits, 0 (whole numbers) by "
         "default. Scaled values reaching 2 to the power 31 in magnitude (about 214.7 with 7 digits) "
         "are already whole and pass unchanged, as do NaN and infinities.",
         inlets=[[sig(f"the signal to {verb.rstrip('s')}. " + MAIN_FLOAT), PRECISION],
                 [flt("the number of digits, as precision.")]],
         outlets=[[sig("the result.")]],
         arguments=[("1) float", "the number of digits (default 0), as precision.")],
         see_also=[n for n in ["rounder~", "trunc~", "scale~"] if n != name] + ["wrap~"],
         example=parts.numeric(name + " 2", [3.14159, 2], ["input", "digits"], ["result"],
                               note=example_note))


quantizer("rounder~", "rounds", "round a signal to a number of decimal digits",
          "Halves go away from zero: with 0 digits 2.5 gives 3 and -2.5 gives -3 (set the digits to "
          "0 to see it).")
quantizer("trunc~", "truncates", "truncate a signal to a number of decimal digits",
          "The cut goes toward zero: with 0 digits 2.9 gives 2 and -2.9 gives -2 (set the digits to "
          "0 to see it).")

page("scale~", "map a signal linearly from one range onto another",
     "[scale~] maps each sample from the input range onto the output range: out = (in - "
     "in_low) / (in_high - in_low) times (out_high - out_low) plus out_low. Nothing is clipped: "
     "inputs outside the input range map outside the output range, and a reversed range "
     "reverses the mapping. Equal input bounds divide by zero.",
     inlets=[[sig("the input. " + MAIN_FLOAT)],
             [sig("without arguments: in_low (a float sets it while no signal is connected)."),
              flt("with arguments: in_low.")],
             [sig("without arguments: in_high."), flt("with arguments: in_high.")],
             [sig("without arguments: out_low."), flt("with arguments: out_low.")],
             [sig("without arguments: out_high."), flt("with arguments: out_high.")]],
     outlets=[[sig("the mapped signal.")]],
     arguments=[("1) to 4) float", "in_low, in_high, out_low, out_high (defaults 0 1 0 1). A "
                                   "symbol is reported and keeps that default, a fifth argument "
                                   "is reported and ignored.")],
     see_also=["ctltosig~", "sigtoctl~", "clip~", "rounder~"],
     example=parts.twin("scale~", [0.25, 0, 1, 1, 0], ["input", "in_low", "in_high", "out_low",
                                                     "out_high"],
                        "scale~ 0 1 0 100", [0.5, 0, 1, 0, 100], ["input", "in_low", "in_high",
                                                                  "out_low", "out_high"],
                        ["result"], step=100,
                        second_note="0.5 gives 50 and 2 gives 200: there is no clipping."),
     notes=["Without arguments every bound starts at 0, so with nothing connected every sample "
            "is 0/0, that is NaN, until the ranges are given."])

# ---------------------------------------------------------------- block utilities


def rotate_example(c, y):
    y = parts.dsp_switch(c, 25, y)
    ph = c.obj(25, y, "phasor~ 689.0625")
    c.text(170, y, "one ramp per block of 64 samples at 44100 Hz", 50)
    r = c.number(200, y + 60, 5, label="rotation", where=1)
    m0 = c.msg(200, y + 28, "0")
    m1 = c.msg(230, y + 28, "16")
    m2 = c.msg(267, y + 28, "-1")
    for b in (m0, m1, m2):
        c.connect(b, 0, r, 0)
    rot = c.obj(25, y + 100, "rotate~")
    c.connect(ph, 0, rot, 0)
    c.connect(r, 0, rot, 1)
    metro = parts.ticker(c, 500, y + 40, 200)
    # The rotated block is written below rotate~, the input at the right, so that the input's
    # wire passes beside rotate~ instead of through it.
    w2 = c.obj(25, y + 140, "tabwrite~ $0-block-out")
    w1 = c.obj(345, y + 140, "tabwrite~ $0-block-in")
    c.connect(ph, 0, w1, 0)
    c.connect(rot, 0, w2, 0)
    c.connect(metro, 0, w1, 0)
    c.connect(metro, 0, w2, 0)
    parts.out_graph(c, 25, y + 180, "$0-block-out", 64, 0, 1, "rotated block", w=300, h=100,
                    points=False)
    parts.out_graph(c, 345, y + 180, "$0-block-in", 64, 0, 1, "input block", w=300, h=100,
                    points=False)
    return y + 320


page("rotate~", "rotate each signal block circularly",
     "[rotate~] rotates each block circularly: sample i goes to place i + R, modulo the block "
     "size N, R being the whole part of the rotation (2.9 acts as 2, -1 as N - 1). Without an "
     "argument the rotation is a signal (its first sample in each block counts), with one it is "
     "a float inlet. It is the rotation step of [pafft~] and [paifft~] as an object of its own.",
     inlets=[[sig("the signal to rotate.")],
             [sig("without an argument: the rotation in samples, the first sample of each block. "
                  "A float sets it while no signal is connected."),
              flt("with an argument: the rotation, from the next block on.")]],
     outlets=[[sig("the rotated block.")]],
     arguments=[("1) float", "the rotation (optional: without it the rotation is a signal). A "
                             "symbol gives 0, more arguments are reported and ignored.")],
     see_also=["binindex~", "blocksmooth~", "rfft~"], example=rotate_example,
     notes=["A rotation that is NaN or infinite rotates by 0, a finite one beyond the 64-bit "
            "range by its exact remainder modulo N."])

SPARSE = [0.0] * 64
for k, v in [(3, 0.8), (10, 0.3), (11, 0.6), (25, 0.9), (40, 0.5), (52, 0.2)]:
    SPARSE[k] = v
page("blocksmooth~", "hold the last non-zero sample of the block",
     "[blocksmooth~] gives every zero sample the value of the last non-zero sample before it in "
     "the same block. The hold starts at 0 in each block, so zeros at the start of a block "
     "stay zero. NaN counts as non-zero. Useful after objects that keep a few bins of a spectrum and "
     "zero the rest.",
     inlets=[[sig("the signal.")]], outlets=[[sig("the held signal.")]], arguments=NO_ARGS,
     see_also=["peaks~", "bintrim~", "rotate~", "samphold~"],
     example=parts.blocks("blocksmooth~", [("$0-values", SPARSE, 0, 1, "mostly zeros")],
                          [(0, "graph", "$0-held", 0, 1, "held")]))
for name, summary, rule, v, see in [
        ("ctltosig~", "unipolar to bipolar", "maps the range 0 to 1 onto -1 to 1: out = 2x - 1",
         0.75, ["sigtoctl~", "scale~"]),
        ("sigtoctl~", "bipolar to unipolar", "maps the range -1 to 1 onto 0 to 1: out = (x + 1) "
         "/ 2", -0.5, ["ctltosig~", "scale~"])]:
    unary(name, summary, f"[{name}] {rule}, sample by sample. Values outside the range are "
          "mapped by the same formula, nothing is clipped.", v, "input", "output", see)


def dspbang_example(c, y):
    y = parts.dsp_switch(c, 25, y)
    d = c.obj(25, y, "dspbang~")
    b = c.bang(25, y + 30)
    f = c.obj(25, y + 60, "f")
    inc = c.obj(65, y + 60, "+ 1")
    n = c.number(65, y + 90, 5, label="builds", where=1)
    c.connect(d, 0, b, 0)
    c.connect(b, 0, f, 0)
    c.connect(f, 0, inc, 0)
    c.connect(inc, 0, f, 1)
    c.connect(inc, 0, n, 0)  # the new count: [f] still holds the one before
    c.text(200, y + 30, "Switch DSP on, or edit this patch while DSP runs: each build of the "
                        "DSP chain gives one bang.", 50)
    return y + 130


page("dspbang~", "a bang at every DSP build",
     "[dspbang~] bangs each time the host builds its DSP chain: when DSP is switched on, and "
     "whenever the chain is rebuilt while it runs (a patch edit, a resized array in use, a "
     "block~ change). The bang comes before the first block of the new chain, so a patch may "
     "resize arrays or reset state from it.",
     inlets=[], outlets=[[("bang", "at each DSP build.")]],
     arguments=NO_ARGS, see_also=["loadbang", "monitor~", "bang~"], example=dspbang_example)


def monitor_example(c, y):
    y = parts.dsp_switch(c, 25, y)
    o = c.obj(25, y, "osc~ 0.5")
    c.text(110, y, "a slow sine", 14)
    b = c.msg(120, y + 30, "bang")  # above [monitor~]: its wire comes down to the inlet
    m = c.obj(25, y + 60, "monitor~")
    c.connect(o, 0, m, 0)
    c.connect(b, 0, m, 0)
    n = c.number(25, y + 100, 9, label="value", where=1)
    c.connect(m, 0, n, 0)
    return y + 140


page("monitor~", "report a signal's value about every 20 ms",
     "[monitor~] counts the samples it processes, across blocks and DSP rebuilds, and sends the "
     "current sample as a float every sample rate times 0.02 samples (every 882 samples at "
     "44100 Hz), from inside the DSP tick. A bang sends the last reported value again.",
     inlets=[[sig("the signal. " + MAIN_FLOAT), ("bang", "sends the last reported value.")]],
     outlets=[[flt("the reported values.")]], arguments=NO_ARGS,
     see_also=["sigtoctl~", "binmonitor~", "snapshot~", "env~"], example=monitor_example)


def tabindex_prelude(c):
    return c.graph(0, 0, "$0-written", 100, 300, 120, -1, 1, points=False)


def tabindex_example(c, y, graph):
    y = parts.dsp_switch(c, 25, y)
    val = c.obj(25, y + 30, "osc~ 1")
    ph = c.obj(180, y, "phasor~ 0.5")
    idx = c.obj(180, y + 30, "*~ 100")
    c.connect(ph, 0, idx, 0)
    c.text(270, y, "values from a slow sine, indices sweeping the array", 28)
    w = c.obj(25, y + 70, "tabindex~ $0-written")
    c.connect(val, 0, w, 0)
    c.connect(idx, 0, w, 1)
    # The redraw comes from above, so that its wire comes down to the object.
    metro = parts.ticker(c, 480, y - 20, 200)
    redraw = c.msg(480, y + 40, "bang")
    c.connect(metro, 0, redraw, 0)
    c.connect(redraw, 0, w, 0)
    c1 = c.msg(290, y + 36, "clear 1")
    c0 = c.msg(365, y + 36, "clear 0")
    c.connect(c1, 0, w, 0)
    c.connect(c0, 0, w, 0)
    c.text(25, y + 110, "clear 1 empties the array every block before writing", 30)
    c.text(345, y + 128, "the array written: 100 elements, -1 to 1", 42)
    c.place(graph, 345, y + 150)
    return y + 290


page("tabindex~", "write a signal into an array at given positions",
     "[tabindex~] writes each sample of its left signal into the array element given by the same "
     "sample of its right signal: below 0 writes element 0, beyond the end the last element, "
     "fractions truncate toward zero, and a NaN index writes nothing. A later sample aimed at "
     "the same element wins. The array is looked up again every block, so an array created or "
     "resized later is picked up by itself. The array is not redrawn: send bang for that.",
     title="tabindex~ $0-written",
     inlets=[[sig("the values to write."),
              ("set <symbol>", "names the array, looked up at once."),
              ("clear <float>", "1: set the whole array to 0 at the start of every block, "
                                "before writing. 0 (or anything below 1): do not."),
              ("bang", "redraws the array.")],
             [sig("the element indices. A float sets a constant index while no signal is "
                  "connected.")]],
     outlets=[],
     arguments=[("1) symbol", "the array name, looked up at creation and whenever DSP starts."),
                ("2) symbol", "clear (optional): starts as after clear 1 (anything else, or more "
                              "arguments, is reported).")],
     see_also=["tabwrite~", "tabsend~", "array define"],
     prelude=tabindex_prelude,
     example=tabindex_example)
