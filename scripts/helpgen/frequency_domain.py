"""Help pages of the transforms, the spectral conversions and the bin-processing classes."""
from pdpatch import Canvas, BOX_H
from layout import Page
from common import OVERLAP_MSG, OVERLAP_INLET, OVERLAP_ARG, sig, flt, vocoder, inverse, sound_source
import parts

PAGES = []


def page(*args, **kw):
    PAGES.append(Page(*args, **kw))


FFT_FAMILY = ["pafft~ $0-window", "paifft~ $0-window", "winfft~ $0-window", "winifft~ $0-window",
              "windower", "partconv~"]
POLAR_FAMILY = ["cartopolar~", "polartocar~", "cartomag~", "cartophase~", "cartoamp~", "cartodb~"]
MAG_FAMILY = ["amptomag~", "magtoamp~", "magtodb~", "dbtomag~"]
PV_FAMILY = ["cartofreq~", "polartofreq~", "phasetofreq~", "freqtocar~", "freqtopolar~",
             "freqtophase~"]
CMPLX_FAMILY = ["cmplxadd~", "cmplxsub~", "cmplxmult~", "cmplxdiv~", "cmplxabs~", "cmplxsqrt~"]

SET_WINDOW = ("set <symbol>", "names the window array and looks it up at once: its values weight the "
              "samples from the next block on. The array is looked up again whenever DSP starts.")
WINDOW_ARG = ("1) symbol", "the name of the window array (optional). Without one the object says "
              "so each time DSP starts and works unwindowed. An array whose length is not the "
              "block size is ignored without a message.")
ONE_BLOCK = ("The transform length is the block size of the window the object is in: put it in a "
             "subpatch with [block~] for longer frames.")

# ---------------------------------------------------------------- windower

SHAPES = ["hann", "hamming", "blackman", "blackman 0.25", "kaiser 1", "kaiser 4", "gaussian 0.1",
          "tukey 0.25", "triangle", "cosine", "lanczos", "bartlett-hann", "nuttall",
          "blackman-harris", "blackman-nuttall", "poisson 2", "hann-poisson 1", "rectangle"]


def windower_example(c, y):
    c.text(25, y, "Click a shape: [windower] writes it into the array and the graph shows it. The "
                  "number after a shape is its parameter. The objects all write into the same "
                  "array.", 86)
    y += 48
    rows, row, width = [], [], 0
    for shape in SHAPES:
        w = 7 * len(shape) + 22
        if width + w > 610:
            rows.append(row)
            row, width = [], 0
        row.append(shape)
        width += w
    rows.append(row)
    g = c.graph(25, y + 24 + 80 * len(rows), "$0-window", 256, 400, 150, -0.1, 1.1,
                points=False)
    c.text(25, y + 80 * len(rows), "the array, 256 points", 30)
    for n, names in enumerate(rows):
        x = 25
        boxes = []
        for shape in names:
            boxes.append(c.msg(x, y, shape))
            x += 7 * len(shape) + 22
        w = c.obj(25, y + 40, "windower $0-window" + (" hann" if n == 0 else ""))
        for b in boxes:
            c.connect(b, 0, w, 0)
        y += 80
    c.text(440, y + 40, "The window is computed for as many points as the array has. [pafft~] "
                       "and the other transforms use it when its length is their block size.", 28)
    return y + 190


page("windower", "write a window shape into an array",
     "[windower] writes one of sixteen window shapes into a named array, as many points as the "
     "array has, for the transform objects to weight their frames with. It has no outlet and "
     "does no signal processing: it fills the array when it is asked to.",
     inlets=[[("bang", "writes the current shape into the array again (after the array was "
                       "resized, for instance)."),
              ("set <symbol>", "names the array to write into. Writes nothing."),
              ("rectangle", "the shape 1 everywhere (all shape messages write at once)."),
              ("hann, hanning", "raised cosine, zero at both ends."),
              ("hamming", "raised cosine on a pedestal of 0.08."),
              ("tukey <float>", "flat top with cosine flanks: the float (0 to 1, default 0.5) is "
                                "the part of the window that is tapered. 1 gives the Hann shape."),
              ("cosine, sine", "half a sine period."),
              ("lanczos", "the sinc main lobe."),
              ("triangle, bartlett", "triangle, zero at both ends."),
              ("gaussian <float>", "Gaussian bell: the float (default 0.25, at most 0.5) is its "
                                   "width relative to half the window."),
              ("bartlett-hann", "mix of the triangle and the Hann shape."),
              ("kaiser <float>", "Kaiser-Bessel window: the float alpha (default 3, from about "
                                 "0.67 to 4.75) trades main-lobe width for side-lobe level."),
              ("nuttall", "four-term cosine sum with low side lobes."),
              ("blackman <float>", "Blackman window: the float alpha (default 0.16, 0 to 0.25)."),
              ("blackman-harris", "four-term Blackman-Harris window."),
              ("blackman-nuttall", "four-term Blackman-Nuttall window."),
              ("poisson <float>", "exponential decay from the centre: the float (default 1, 0 or "
                                  "more) sets the steepness. 0 gives the rectangle."),
              ("hann-poisson <float>", "Hann shape times the Poisson decay (default 1)."),
              ("anything else", "writes the current shape, like bang.")]],
     outlets=[],
     arguments=[("1) symbol", "the array name."),
                ("2) symbol", "a shape (optional): the array is written at creation, so it must "
                              "exist by then."),
                ("3) float", "the shape's parameter (optional).")],
     see_also=FFT_FAMILY[:4] + ["array define"],
     example=windower_example,
     notes=["A parameter out of its range is clamped to it. A shape message without its float, "
            "or with a symbol or NaN in its place, resets the parameter to its default. An array "
            "of one element gets 1, the value every shape takes at its centre. Errors are reported on the console: a missing "
            "name or array, a non-float array, surplus arguments."])

# ---------------------------------------------------------------- transforms


def spectrum_graphs(c, y, sub_box, real_outlet_arrays, ymax=300):
    """Graphs of two 128-point arrays, written by the subpatch."""
    (a1, t1), (a2, t2) = real_outlet_arrays
    parts.out_graph(c, 25, y, a1, 128, -ymax, ymax, t1, w=300, h=110, points=False)
    parts.out_graph(c, 345, y, a2, 128, -ymax, ymax, t2, w=300, h=110, points=False)
    return y + 150


def forward_example(cls, rotate):
    def example(c, y):
        y = parts.dsp_switch(c, 25, y)
        src = sound_source(c, 25, y, 1000)
        m = parts.ticker(c, 120, y + 30, 200)
        s = Canvas("spectrum", 100, 80, 560, 360)
        s.obj(20, 15, "block~ 1024")
        s.obj(130, 15, "array define $0-window 1024")
        s.obj(20, 45, "windower $0-window hann")
        inl = s.obj(20, 90, "inlet~")
        draw = s.obj(200, 150, "inlet")  # beside the transform: its wires pass below it
        fft = s.obj(20, 150, f"{cls} $0-window")
        s.connect(inl, 0, fft, 0)
        wr = s.obj(20, 200, "tabwrite~ $0-real")
        wi = s.obj(200, 200, "tabwrite~ $0-imaginary")
        s.connect(fft, 0, wr, 0)
        s.connect(fft, 1, wi, 0)
        s.connect(draw, 0, wr, 0)
        s.connect(draw, 0, wi, 0)
        s.text(20, 240, "A Hann window of 1024 points weights each frame. Only the first 128 "
                        "bins (up to about 5500 Hz) are drawn.", 60)
        if rotate:
            rot = s.obj(110, 90, "inlet")
            s.connect(rot, 0, fft, 1)
        box = c.sub(25, y + 125, s)
        c.connect(src, 0, box, 0)
        if rotate:
            a = c.msg(200, y + 45, "0")
            b = c.msg(240, y + 45, "512")
            r = c.number(200, y + 77, 5, label="rotation", where=1)
            c.connect(a, 0, r, 0)
            c.connect(b, 0, r, 0)
            c.connect(r, 0, box, 1)
            c.connect(m, 0, box, 2)
            c.text(290, y + 45, "<= rotation in samples", 24)
        else:
            c.connect(m, 0, box, 1)
        c.text(200, y + 125, "<= open to see the chain", 26)
        return spectrum_graphs(c, y + 165, box, [("$0-real", "real parts"),
                                                  ("$0-imaginary", "imaginary parts")])
    return example


page("pafft~", "forward FFT with a window array and a rotation",
     "[pafft~] weights each block with an optional window array, rotates it circularly by a "
     "number of samples, runs a real FFT and sends the spectrum out as a real block and an "
     "imaginary block: sample k of each is bin k, bins 0 to N/2 (N the block size). "
     + ONE_BLOCK + " Rotating each frame by the hop times the frame number keeps the phase of a "
     "steady component steady, as the phase vocoder conversions expect.",
     title="pafft~ $0-window",
     inlets=[[sig("the signal to transform."), SET_WINDOW],
             [sig("the rotation in samples: the first sample of each block, truncated to an "
                  "integer and taken modulo N. Sample i moves to i plus the rotation. A float "
                  "sets it while no signal is connected.")]],
     outlets=[[sig("real parts: bins 0 to N/2, zeros above.")],
              [sig("imaginary parts: bins 1 to N/2 - 1, zeros elsewhere.")]],
     arguments=[WINDOW_ARG],
     see_also=["paifft~ $0-window", "winfft~ $0-window", "windower", "cartopolar~", "cartofreq~",
               "rfft~"],
     example=forward_example("pafft~", True),
     notes=["A rotation that is NaN or infinite rotates by 0 places.",
            "There is no scaling on the forward side: a constant signal c gives N times c in bin "
            "0, the sum of the block. A block size below 4 is refused with a message and the object "
            "stays silent."])

page("winfft~", "forward FFT with a window array",
     "[winfft~] weights each block with an optional window array, runs a real FFT and sends the "
     "spectrum out as a real block and an imaginary block: sample k of each is bin k, bins 0 to "
     "N/2 (N the block size). It is [pafft~] without the rotation. " + ONE_BLOCK,
     title="winfft~ $0-window",
     inlets=[[sig("the signal to transform."), SET_WINDOW]],
     outlets=[[sig("real parts: bins 0 to N/2, zeros above.")],
              [sig("imaginary parts: bins 1 to N/2 - 1, zeros elsewhere.")]],
     arguments=[WINDOW_ARG],
     see_also=["winifft~ $0-window", "pafft~ $0-window", "windower", "cartopolar~", "rfft~"],
     example=forward_example("winfft~", False),
     notes=["There is no scaling on the forward side. A block size below 4 is refused with a "
            "message and the object stays silent."])


def filter_example(cls, rotate):
    """Analysis, a gain per bin drawn in a graph, resynthesis."""
    def example(c, y):
        y = parts.dsp_switch(c, 25, y)
        noise = c.obj(25, y, "noise~")
        c.text(90, y, "<= white noise through a filter drawn below: each point is the gain of "
                      "one bin, about 43 Hz wide", 60)
        s = Canvas("filter", 100, 80, 640, 480)
        s.obj(20, 15, "block~ 1024 4")
        s.obj(150, 15, "array define $0-window 1024")
        s.obj(380, 15, "windower $0-window hann")
        inl = s.obj(20, 60, "inlet~")
        fwd = s.obj(20, 120, ("pafft~" if rotate else "winfft~") + " $0-window")
        s.connect(inl, 0, fwd, 0)
        gain = s.obj(250, 120, "tabreceive~ $0-gains")
        mr = s.obj(20, 170, "*~")
        mi = s.obj(120, 170, "*~")
        s.connect(fwd, 0, mr, 0)
        s.connect(fwd, 1, mi, 0)
        s.connect(gain, 0, mr, 1)
        s.connect(gain, 0, mi, 1)
        if rotate:
            rot = s.obj(420, 60, "sig~ 512")
            neg = s.obj(420, 180, "sig~ -512")
            s.connect(rot, 0, fwd, 1)
            s.text(420, 120, "half-frame rotation on the way in, undone on the way out", 26)
            inv = s.obj(20, 220, f"{cls} $0-window")
            s.connect(neg, 0, inv, 2)
        else:
            inv = s.obj(20, 220, f"{cls} $0-window")
        s.connect(mr, 0, inv, 0)
        s.connect(mi, 0, inv, 1)
        comp = s.obj(20, 260, "*~ 0.667")
        s.text(100, 260, "four overlapping frames of the squared Hann window add up to 1.5", 36)
        out = s.obj(20, 310, "outlet~")
        s.chain(inv, comp, out)
        box = c.sub(25, y + 42, s)
        c.connect(noise, 0, box, 0)
        o = parts.output(c, 25, y + 82)
        c.connect(box, 0, o, 0)
        lb = c.obj(400, y + 42, "loadbang")
        init = c.msg(400, y + 72, "const 0, 0 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", width=24)
        snd = c.obj(400, y + 122, "s $0-gains")
        c.chain(lb, init, snd)
        y += 157
        c.text(25, y, "gain per bin, bins 0 to 127 (0 to about 5500 Hz), from 0 to 1.2: draw with "
                      "the mouse", 86)
        c.graph(25, y + 24, "$0-gains", 128, 512, 100, 0, 1.2)
        return y + 140
    return example


page("paifft~", "inverse FFT with a rotation and a window array",
     "[paifft~] turns a real block and an imaginary block (bins 0 to N/2) back into a signal "
     "block: inverse real FFT, circular rotation, an optional window array, and the scale 1/N, "
     "so that [pafft~] followed by [paifft~] without windows and with opposite rotations gives "
     "the input back. The host overlaps and adds the blocks of a [block~] with overlap. "
     + ONE_BLOCK,
     title="paifft~ $0-window",
     inlets=[[sig("real parts, bins 0 to N/2 (the samples above are ignored)."), SET_WINDOW],
             [sig("imaginary parts, bins 1 to N/2 - 1 (the others are ignored).")],
             [sig("the rotation in samples, as in [pafft~]: give the negative of the forward "
                  "rotation to undo it.")]],
     outlets=[[sig("the resynthesised block, windowed and scaled by 1/N.")]],
     arguments=[WINDOW_ARG],
     see_also=["pafft~ $0-window", "winifft~ $0-window", "windower", "polartocar~", "freqtocar~",
               "rifft~"],
     example=filter_example("paifft~", True),
     notes=["A rotation that is NaN or infinite rotates by 0 places. A block size below 4 is "
            "refused with a message and the object stays silent."])

page("winifft~", "inverse FFT with a window array",
     "[winifft~] turns a real block and an imaginary block (bins 0 to N/2) back into a signal "
     "block: inverse real FFT, an optional window array, and the scale 1/N. It is [paifft~] "
     "without the rotation: [winfft~] followed by [winifft~] without windows gives the input "
     "back. " + ONE_BLOCK,
     title="winifft~ $0-window",
     inlets=[[sig("real parts, bins 0 to N/2 (the samples above are ignored)."), SET_WINDOW],
             [sig("imaginary parts, bins 1 to N/2 - 1 (the others are ignored).")]],
     outlets=[[sig("the resynthesised block, windowed and scaled by 1/N.")]],
     arguments=[WINDOW_ARG],
     see_also=["winfft~ $0-window", "paifft~ $0-window", "windower", "polartocar~", "rifft~"],
     example=filter_example("winifft~", False),
     notes=["With the same window of N points on both sides each sample is weighted by the square "
            "of its window value. A block size below 4 is refused with a message and the object "
            "stays silent."])


def partconv_example(c, y):
    y = parts.dsp_switch(c, 25, y)
    b = c.bang(25, y)
    c.text(50, y, "<= a short blip", 16)
    env = c.msg(25, y + 30, "1, 0 30")
    line = c.obj(25, y + 60, "vline~")
    osc = c.obj(110, y + 60, "osc~ 660")
    mul = c.obj(25, y + 90, "*~")
    c.connect(b, 0, env, 0)
    c.chain(env, line, mul)
    c.connect(osc, 0, mul, 1)
    s = Canvas("convolution", 100, 80, 600, 420)
    s.obj(20, 15, "block~ 1024 4")
    s.obj(150, 15, "array define $0-window 1024")
    s.obj(380, 15, "windower $0-window hann")
    inl = s.obj(20, 60, "inlet~")
    again = s.obj(170, 110, "r $0-analyse")  # beside the transform, clear of its box
    fwd = s.obj(20, 110, "pafft~ $0-window")
    conv = s.obj(20, 160, "partconv~ $0-response")
    s.connect(inl, 0, fwd, 0)
    s.connect(fwd, 0, conv, 0)
    s.connect(fwd, 1, conv, 1)
    s.connect(again, 0, conv, 0)
    s.text(200, 160, "the spectrum times the spectra of the response, cut into parts of 1024 "
                     "points", 40)
    inv = s.obj(20, 220, "paifft~ $0-window")
    s.connect(conv, 0, inv, 0)
    s.connect(conv, 1, inv, 1)
    out = s.obj(20, 260, "outlet~")
    s.chain(inv, out)
    s.text(20, 300, "Overlapping windowed frames make this an approximation of a convolution, "
                    "good enough to hear a room. convolution-reverb in the examples folder does a "
                    "linear convolution, with half-empty frames and a padded response.", 70)
    # the response: decaying noise, written at load and on request
    g = c.graph(360, y + 24, "$0-response", 32768, 280, 100, -1, 1, points=False)
    c.text(360, y, "impulse response, 32768 points", 36)
    box = c.sub(25, y + 125, s)
    c.connect(mul, 0, box, 0)
    o = parts.output(c, 25, y + 165)
    c.connect(box, 0, o, 0)
    mk = Canvas("make-response", 120, 100, 560, 420)
    lb = mk.obj(20, 15, "loadbang")
    inb = mk.obj(250, 15, "inlet")
    n = mk.msg(20, 50, "32768")
    loop = mk.obj(20, 80, "until")
    i = mk.obj(20, 110, "f")
    inc = mk.obj(60, 110, "+ 1")
    tr = mk.obj(100, 140, "t b f")  # right of the noise column: the index wire passes it
    rnd = mk.obj(20, 200, "random 2001")
    m1 = mk.obj(20, 230, "- 1000")
    m2 = mk.obj(20, 260, "/ 1000")
    dec = mk.obj(180, 200, "/ -4000")
    ex = mk.obj(180, 230, "exp")
    prod = mk.obj(20, 290, "* ")
    pk = mk.obj(20, 320, "tabwrite $0-response")
    reset = mk.msg(120, 50, "0")
    mk.connect(lb, 0, n, 0)
    mk.connect(inb, 0, n, 0)
    mk.connect(lb, 0, reset, 0)
    mk.connect(inb, 0, reset, 0)
    mk.connect(reset, 0, i, 1)
    mk.chain(n, loop, i, tr)
    mk.connect(i, 0, inc, 0)
    mk.connect(inc, 0, i, 1)
    mk.connect(tr, 1, dec, 0)
    mk.chain(dec, ex)
    mk.connect(ex, 0, prod, 1)
    mk.connect(tr, 1, pk, 1)
    mk.connect(tr, 0, rnd, 0)
    mk.chain(rnd, m1, m2, prod, pk)
    done = mk.obj(300, 320, "s $0-analyse")
    mk.text(300, 15, "random values falling off exponentially, about a quarter of a second", 30)
    mk.connect(inb, 0, done, 0)
    mk.text(400, 320, "then make [partconv~] read the array again", 22)
    mkb = c.sub(360, y + 150, mk)
    nb = c.bang(360, y + 180)
    c.connect(nb, 0, mkb, 0)
    c.text(385, y + 180, "<= a new response", 20)
    return y + 240


page("partconv~", "partitioned convolution of spectra with an impulse response",
     "[partconv~] multiplies incoming spectra by the spectrum of an impulse response held in an "
     "array. The response is cut into P parts of N points (N the block size), each part is "
     "transformed once, and every block the P latest input spectra are multiplied by the P "
     "part spectra and summed: part k meets the spectrum of k blocks ago. Put it between a "
     "forward and an inverse transform.",
     inlets=[[sig("real parts of the input spectrum."),
              ("bang", "reads and analyses the array again at the next block, after its values "
                       "were changed."),
              ("set <symbol>", "names the impulse-response array: it is looked up at once and "
                               "analysed at the next block.")],
             [sig("imaginary parts of the input spectrum.")]],
     outlets=[[sig("real parts of the summed products, divided by P.")],
              [sig("imaginary parts of the summed products, divided by P.")]],
     arguments=[("1) symbol", "the name of the impulse-response array (optional), looked up at "
                              "creation.")],
     see_also=["pafft~ $0-window", "paifft~ $0-window", "cmplxmult~", "windower"],
     example=partconv_example,
     notes=["The array is analysed in the first block after it was named, after a bang, after "
            "its length changed or after the block size changed, and the console says so. "
            "Changing its values alone does nothing until a bang. Without a response the input "
            "passes through, and so it does after the array was deleted. The sum is divided by P, the number of parts, so a longer response "
            "comes out quieter: a unit impulse padded from 64 to 4096 points (P from 1 to 64 "
            "at N = 64) is 36 dB, 20 log10 P, below the short one. To compensate, multiply "
            "the outputs by P (or the response by P before a bang). A block size below 4 is "
            "refused with a message."])

# ---------------------------------------------------------------- Cartesian, polar, magnitude

IN_SPECTRUM = ("It converts sample by sample, every sample of the block alike, so it works on "
               "any signal as well as on spectra. Here it runs on this window's blocks of 64 "
               "samples: switch DSP on and change the numbers.")
N_HERE = "N is the block size, 64 in this window"


def stateless(name, summary, what, ins, outs, values, in_labels, out_labels, see, overlap=False,
              note=None, keywords="spectral conversion"):
    inlets = [[sig(t)] for t in ins]
    args = []
    if overlap:
        inlets[0].append(OVERLAP_MSG)
        inlets.append(OVERLAP_INLET)
        args = [OVERLAP_ARG]
        in_labels = in_labels + ["overlap"]
        values = values + [1]
    page(name, summary, what + " " + IN_SPECTRUM,
         inlets=inlets, outlets=[[sig(t)] for t in outs], arguments=args, see_also=see,
         example=parts.numeric(name, values, in_labels, out_labels, note=note),
         keywords=keywords)


stateless("cartopolar~", "Cartesian to polar coordinates",
          "[cartopolar~] turns real and imaginary parts into magnitude, the square root of "
          "re*re + im*im, and phase, atan2(im, re) in radians from -pi to pi.",
          ["real parts.", "imaginary parts."], ["magnitude.", "phase in radians, -pi to pi."],
          [3, 4], ["real", "imaginary"], ["magnitude", "phase"],
          ["polartocar~", "cartomag~", "cartophase~", "cartofreq~", "rfft~"])
stateless("polartocar~", "polar to Cartesian coordinates",
          "[polartocar~] turns magnitude and phase (radians) into real and imaginary parts: "
          "magnitude times the cosine and the sine of the phase.",
          ["magnitude.", "phase in radians."], ["real parts.", "imaginary parts."],
          [2, 1.5708], ["magnitude", "phase"], ["real", "imaginary"],
          ["cartopolar~", "freqtocar~", "rifft~"],
          note="A quarter turn: the real part is about 0, the imaginary part the whole magnitude.")
stateless("cartomag~", "magnitude of real and imaginary parts",
          "[cartomag~] outputs the magnitude of each complex sample, the square root of "
          "re*re + im*im, unscaled.",
          ["real parts.", "imaginary parts."], ["magnitude."],
          [3, 4], ["real", "imaginary"], ["magnitude"],
          ["cartopolar~", "cartophase~", "cartoamp~", "cartodb~", "cmplxabs~"])
stateless("cartophase~", "phase of real and imaginary parts",
          "[cartophase~] outputs the phase of each complex sample, atan2(im, re) in radians from "
          "-pi to pi (0 for 0 + 0i).",
          ["real parts.", "imaginary parts."], ["phase in radians."],
          [-1, 0], ["real", "imaginary"], ["phase"],
          ["cartopolar~", "cartomag~", "phasetofreq~", "piwrap~"])
stateless("cartoamp~", "amplitude of real and imaginary parts",
          "[cartoamp~] outputs the amplitude of each complex sample: its magnitude times the "
          "overlap factor, divided by the block size N.",
          ["real parts.", "imaginary parts."], ["amplitude: magnitude times overlap over N."],
          [32, 0], ["real", "imaginary"], ["amplitude"],
          ["cartomag~", "magtoamp~", "amptomag~", "cartodb~"], overlap=True,
          note="32 over 64 gives 0.5 here, and the overlap factor multiplies that.")
stateless("cartodb~", "decibels of real and imaginary parts",
          "[cartodb~] outputs the level in decibels of each complex sample: 20 log10 of its "
          "amplitude (magnitude times overlap over the block size N). Silence gives the lowest "
          "float, about -3.4e+38, never minus infinity.",
          ["real parts.", "imaginary parts."], ["decibels of the amplitude."],
          [6.4, 0], ["real", "imaginary"], ["dB"],
          ["cartoamp~", "magtodb~", "dbtomag~", "amptodb~"], overlap=True,
          note="6.4 over 64 is an amplitude of 0.1, that is -20 dB here.")
stateless("amptomag~", "amplitude to magnitude",
          "[amptomag~] turns amplitudes back into FFT magnitudes: times the block size N, "
          "divided by the overlap factor. It undoes [magtoamp~].",
          ["amplitude."], ["magnitude."], [0.5], ["amplitude"], ["magnitude"],
          MAG_FAMILY[1:] + ["cartoamp~"], overlap=True, note="0.5 times 64 gives 32 here.")
stateless("magtoamp~", "magnitude to amplitude",
          "[magtoamp~] turns FFT magnitudes into amplitudes: times the overlap factor, divided by "
          "the block size N. It undoes [amptomag~].",
          ["magnitude."], ["amplitude."], [32], ["magnitude"], ["amplitude"],
          ["amptomag~", "magtodb~", "dbtomag~", "cartoamp~"], overlap=True,
          note="32 over 64 gives 0.5 here.")
stateless("magtodb~", "magnitude to decibels",
          "[magtodb~] turns FFT magnitudes into decibels: 20 log10 of the amplitude, the "
          "magnitude times the overlap factor over the block size N. 0 gives the lowest float, "
          "about -3.4e+38, never minus infinity. It undoes [dbtomag~].",
          ["magnitude."], ["decibels."], [6.4], ["magnitude"], ["dB"],
          ["dbtomag~", "magtoamp~", "amptomag~", "cartodb~", "amptodb~"], overlap=True,
          note="6.4 over 64 is 0.1, that is -20 dB here.")
stateless("dbtomag~", "decibels to magnitude",
          "[dbtomag~] turns decibels into FFT magnitudes: 10 to the power dB/20 gives the "
          "amplitude, which is multiplied by the block size N and divided by the overlap factor. "
          "It undoes [magtodb~].",
          ["decibels."], ["magnitude."], [-20], ["dB"], ["magnitude"],
          ["magtodb~", "amptomag~", "magtoamp~", "dbtoamp~"], overlap=True,
          note="-20 dB is 0.1, and 64 times that is 6.4 here.")

# ---------------------------------------------------------------- phase vocoder

PV_ANALYSIS_NOTE = ("The first block after DSP starts is compared with zero phases: the history "
                    "restarts whenever the DSP chain is rebuilt.")
PV_SYNTHESIS_NOTE = ("The running phases start from zero when DSP starts, and again whenever the "
                     "DSP chain is rebuilt.")
PV_ANALYSIS = ("cartofreq~", "polartofreq~", "phasetofreq~")
PV_EXACT = ("A component at a bin centre keeps its phase from frame to frame only when the frames "
            "are rotated in step with the hop, as in this example (or at overlap 1).")


def pv_analysis(cls):
    """Measured frequency of the loudest bin, and the frequency of each bin drawn."""
    def example(c, y):
        y = parts.dsp_switch(c, 25, y)
        src = sound_source(c, 25, y, 440)
        m = parts.ticker(c, 200, y + 45, 200)
        s, fft, rot, sy = vocoder("analysis")
        if cls == "cartofreq~":
            a = s.obj(20, sy, "cartofreq~ 4")
            s.connect(fft, 0, a, 0)
            s.connect(fft, 1, a, 1)
            mag, freq = (a, 0), (a, 1)
        else:
            p = s.obj(20, sy, "cartopolar~")
            s.connect(fft, 0, p, 0)
            s.connect(fft, 1, p, 1)
            if cls == "polartofreq~":
                a = s.obj(20, sy + 40, "polartofreq~ 4")
                s.connect(p, 0, a, 0)
                s.connect(p, 1, a, 1)
                mag, freq = (a, 0), (a, 1)
            else:
                a = s.obj(120, sy + 40, "phasetofreq~ 4")
                s.connect(p, 1, a, 0)
                mag, freq = (p, 0), (a, 0)
        bm = s.obj(20, sy + 90, "binmax~")
        s.connect(mag[0], mag[1], bm, 0)
        s.connect(freq[0], freq[1], bm, 1)
        # The tick comes in at the right, so that its wires pass above the readouts only.
        tick = s.obj(450, sy + 90, "inlet")
        sf = s.obj(20, sy + 130, "snapshot~")
        sb = s.obj(120, sy + 130, "snapshot~")
        wr = s.obj(250, sy + 130, "tabwrite~ $0-frequencies")
        s.connect(bm, 1, sf, 0)
        s.connect(bm, 2, sb, 0)
        s.connect(freq[0], freq[1], wr, 0)
        for t in (sf, sb, wr):
            s.connect(tick, 0, t, 0)
        of = s.obj(20, sy + 170, "outlet")
        ob = s.obj(120, sy + 170, "outlet")
        s.text(200, sy + 170, "the frequency and the number of the loudest bin", 40)
        s.connect(sf, 0, of, 0)
        s.connect(sb, 0, ob, 0)
        box = c.sub(25, y + 125, s)
        c.text(200, y + 125, "<= open to see the chain", 26)
        c.connect(src, 0, box, 0)
        c.connect(m, 0, box, 1)
        nf = c.number(25, y + 175, 9, label="Hz", where=1)
        nb = c.number(160, y + 175, 5, label="bin", where=1)
        c.connect(box, 0, nf, 0)
        c.connect(box, 1, nb, 0)
        c.text(280, y + 175, "frequency measured in the loudest bin", 40)
        y += 215
        parts.out_graph(c, 25, y, "$0-frequencies", 64, 0, 2800,
                        "frequency read in each of bins 0 to 63 (0 to 2800 Hz)", w=448, h=120)
        c.text(490, y + 10, "Each bin hears a little of the tone and reads it as 440 Hz plus "
                            "the multiple of 172 Hz (the frame rate, 44100/256) nearest its own "
                            "centre: steps four bins wide. Bins 9 to 12 read 440 Hz itself.", 26)
        return y + 175
    return example


def pv_synthesis(cls):
    """Analysis, every frequency moved by a number of hertz, resynthesis."""
    def example(c, y):
        y = parts.dsp_switch(c, 25, y)
        src = sound_source(c, 25, y, 220, saw=True)
        lb = c.obj(200, y, "loadbang")
        a0 = c.msg(200, y + 28, "0")
        a1 = c.msg(240, y + 28, "30")
        a2 = c.msg(285, y + 28, "-30")
        c.connect(lb, 0, a0, 0)
        sh = c.number(200, y + 62, 6, label="Hz", where=1)
        c.text(275, y + 62, "shift", 6)
        for b in (a0, a1, a2):
            c.connect(b, 0, sh, 0)
        s, fft, rot, sy = vocoder("vocoder")
        shift = s.obj(200, 140, "inlet")
        an = s.obj(20, sy, "cartofreq~ 4")
        s.connect(fft, 0, an, 0)
        s.connect(fft, 1, an, 1)
        add = s.obj(120, sy + 40, "+~")
        s.connect(an, 1, add, 0)
        s.connect(shift, 0, add, 1)
        s.text(400, sy + 40, "every frequency moved by the shift: the harmonics no longer line "
                             "up", 30)
        if cls == "freqtocar~":
            syn = s.obj(20, sy + 90, "freqtocar~ 4")
            s.connect(an, 0, syn, 0)
            s.connect(add, 0, syn, 1)
            car = syn
        elif cls == "freqtopolar~":
            syn = s.obj(20, sy + 90, "freqtopolar~ 4")
            s.connect(an, 0, syn, 0)
            s.connect(add, 0, syn, 1)
            car = s.obj(20, sy + 130, "polartocar~")
            s.connect(syn, 0, car, 0)
            s.connect(syn, 1, car, 1)
        else:
            syn = s.obj(120, sy + 90, "freqtophase~ 4")
            s.connect(add, 0, syn, 0)
            car = s.obj(20, sy + 130, "polartocar~")
            s.connect(an, 0, car, 0)
            s.connect(syn, 0, car, 1)
        inverse(s, 20, sy + 200, car, car, rot)
        box = c.sub(25, y + 160, s)
        c.text(200, y + 160, "<= open to see the chain", 26)
        c.connect(src, 0, box, 0)
        c.connect(sh, 0, box, 1)
        o = parts.output(c, 25, y + 200)
        c.connect(box, 0, o, 0)
        return y + 270
    return example


def pv_page(name, summary, intro, inlets, outlets, see, example):
    page(name, summary, intro, inlets=inlets, outlets=outlets, arguments=[OVERLAP_ARG],
         see_also=see, example=example, keywords="phase vocoder",
         notes=[PV_ANALYSIS_NOTE if name in PV_ANALYSIS else PV_SYNTHESIS_NOTE, PV_EXACT])


FREQ_ADVANCE = ("The frequency of bin k is its centre, k R/N, plus the phase advance since the "
                "previous block (wrapped into -pi to pi) times V R/(2 pi N), with N the block "
                "size, V the overlap factor and R the sample rate over V.")
pv_page("cartofreq~", "real and imaginary parts to magnitude and frequency",
        "[cartofreq~] is the analysis half of a phase vocoder: from the real and imaginary parts "
        "of a spectrum it outputs each bin's magnitude and, from how far its phase moved since "
        "the previous block, the frequency in hertz of the component in that bin. "
        + FREQ_ADVANCE,
        [[sig("real parts."), OVERLAP_MSG], [sig("imaginary parts.")], OVERLAP_INLET],
        [[sig("magnitudes, unscaled.")], [sig("frequencies in hertz.")]],
        ["freqtocar~", "polartofreq~", "phasetofreq~", "oscbank~", "pafft~ $0-window"],
        pv_analysis("cartofreq~"))
pv_page("polartofreq~", "magnitude and phase to magnitude and frequency",
        "[polartofreq~] is the analysis half of a phase vocoder on polar spectra: it passes the "
        "magnitudes through and turns each bin's phase, compared with the previous block, into "
        "the frequency in hertz of the component in that bin. " + FREQ_ADVANCE,
        [[sig("magnitudes."), OVERLAP_MSG], [sig("phases in radians.")], OVERLAP_INLET],
        [[sig("magnitudes, unchanged.")], [sig("frequencies in hertz.")]],
        ["freqtopolar~", "cartofreq~", "phasetofreq~", "cartopolar~"],
        pv_analysis("polartofreq~"))
pv_page("phasetofreq~", "phase to frequency",
        "[phasetofreq~] turns each bin's phase, compared with the previous block, into the "
        "frequency in hertz of the component in that bin. " + FREQ_ADVANCE,
        [[sig("phases in radians."), OVERLAP_MSG], OVERLAP_INLET],
        [[sig("frequencies in hertz.")]],
        ["freqtophase~", "cartofreq~", "polartofreq~", "phasedelta~"],
        pv_analysis("phasetofreq~"))
SYNTH = ("Each block the phase of bin k advances by the difference between its frequency and the "
         "bin centre k R/N, times 2 pi N/(V R), with N the block size, V the overlap factor and "
         "R the sample rate over V.")
pv_page("freqtocar~", "magnitude and frequency to real and imaginary parts",
        "[freqtocar~] is the synthesis half of a phase vocoder: it keeps a running phase per "
        "bin, advanced each block as far as the bin's frequency in hertz implies, and outputs "
        "magnitude times the cosine and sine of it. " + SYNTH + " The running phase is left "
        "unwrapped until it passes 1024 radians, and is then wrapped into -pi to pi so that a "
        "long run keeps its precision.",
        [[sig("magnitudes."), OVERLAP_MSG], [sig("frequencies in hertz.")], OVERLAP_INLET],
        [[sig("real parts.")], [sig("imaginary parts.")]],
        ["cartofreq~", "freqtopolar~", "freqtophase~", "oscbank~", "paifft~ $0-window"],
        pv_synthesis("freqtocar~"))
pv_page("freqtopolar~", "magnitude and frequency to magnitude and phase",
        "[freqtopolar~] is the synthesis half of a phase vocoder on polar spectra: it passes "
        "the magnitudes through and keeps a running phase per bin, advanced each block as far "
        "as the bin's frequency in hertz implies and wrapped into -pi to pi. " + SYNTH,
        [[sig("magnitudes."), OVERLAP_MSG], [sig("frequencies in hertz.")], OVERLAP_INLET],
        [[sig("magnitudes, unchanged.")], [sig("phases in radians, -pi to pi.")]],
        ["polartofreq~", "freqtocar~", "freqtophase~", "polartocar~"],
        pv_synthesis("freqtopolar~"))
pv_page("freqtophase~", "frequency to phase",
        "[freqtophase~] keeps a running phase per bin, advanced each block as far as the bin's "
        "frequency in hertz implies, and outputs it wrapped into -pi to pi. " + SYNTH,
        [[sig("frequencies in hertz."), OVERLAP_MSG], OVERLAP_INLET],
        [[sig("phases in radians, -pi to pi.")]],
        ["phasetofreq~", "freqtocar~", "freqtopolar~", "phaseaccum~"],
        pv_synthesis("freqtophase~"))


def delta_example(c, y):
    y = parts.dsp_switch(c, 25, y)
    ph = c.obj(25, y, "phasor~ 0.1")
    mul = c.obj(25, y + 30, "*~ 1000")
    c.connect(ph, 0, mul, 0)
    c.text(130, y + 15, "a ramp from 0 to 1000 every 10 seconds", 40)
    d = c.obj(180, y + 70, "phasedelta~")  # aside, so that the input's wire passes it
    c.connect(mul, 0, d, 0)
    m = parts.ticker(c, 330, y + 50, 100)
    for x, source, label in [(180, d, "difference"), (25, mul, "input")]:
        s = c.obj(x, y + 110, "snapshot~")
        c.connect(source, 0, s, 0)
        c.connect(m, 0, s, 0)
        n = c.number(x, y + 158, 10, label=label)
        c.connect(s, 0, n, 0)
    return c.para(25, y + 200, "The ramp rises by 100 per second, so by about 0.145 per block of "
                               "64 samples at 44100 Hz, and falls back once every 10 seconds.", 86)


page("phasedelta~", "difference from the previous block",
     "[phasedelta~] outputs, for each sample position k, the input minus the input at the same "
     "position in the previous block: for spectra, how far each bin's phase moved. There is no "
     "wrapping and no frequency scaling. [phaseaccum~] undoes it.",
     inlets=[[sig("the signal, usually phases.")]],
     outlets=[[sig("the difference from the previous block, position by position.")]],
     arguments=[], see_also=["phaseaccum~", "phasetofreq~", "piwrap~"], example=delta_example,
     notes=["The history is cleared whenever the DSP chain is rebuilt."])

page("phaseaccum~", "running sum over blocks",
     "[phaseaccum~] adds each block to the running sum of the blocks before it, position by "
     "position, and outputs the sum: for spectra, phase increments become phases. There is no "
     "wrapping. It undoes [phasedelta~].",
     inlets=[[sig("the signal, usually phase increments.")]],
     outlets=[[sig("the running sum, position by position.")]],
     arguments=[], see_also=["phasedelta~", "freqtophase~", "piwrap~"],
     example=parts.numeric("phaseaccum~", [0.01], ["increment"], ["sum"],
                           note="Each block of 64 samples adds the increment: about 6.9 per "
                                "second at 44100 Hz. Switching DSP off and on starts again "
                                "from 0 here."),
     notes=["The sum is cleared whenever the DSP chain is rebuilt."])

# ---------------------------------------------------------------- complex arithmetic


def twin_numeric(cls, sig_values, arg_text, arg_values, arg_note):
    return parts.twin(cls, sig_values, ["a.re", "a.im", "b.re", "b.im"], arg_text,
                      arg_values, ["a.re", "a.im", "b.re", "b.im"], ["real", "imaginary"],
                      arg_note)


def cmplx_page(name, summary, intro, op, sig_values, arg_text, arg_values, arg_note, notes=()):
    page(name, summary, intro + " Real and imaginary parts travel as two signals: sample k of "
         "both is one complex value. The per-sample arithmetic works on spectra and on any pair "
         "of signals (here, blocks of 64 samples).",
         inlets=[[sig("real part of the first operand a.")],
                 [sig("imaginary part of a.")],
                 [sig("without arguments: real part of the second operand b."),
                  flt("with arguments: the constant real part of b, from the next block on.")],
                 [sig("without arguments: imaginary part of b."),
                  flt("with arguments: the constant imaginary part of b.")]],
         outlets=[[sig(f"real part of {op}.")], [sig(f"imaginary part of {op}.")]],
         arguments=[("1) float", "the real part of the constant b (optional: without arguments "
                                 "b is a pair of signals)."),
                    ("2) float", "its imaginary part (default 0). More arguments are reported "
                                 "and ignored.")],
         see_also=[n for n in CMPLX_FAMILY if n != name] + ["partconv~"],
         example=twin_numeric(name, sig_values, arg_text, arg_values, arg_note),
         notes=list(notes), keywords="complex arithmetic")


cmplx_page("cmplxadd~", "complex addition", "[cmplxadd~] adds two complex signals, or a complex "
           "constant to a complex signal.", "a + b", [1, 2, 3, 4], "cmplxadd~ 1 -1", [1, 2, 1, -1],
           "1 + 2i plus the constant 1 - 1i gives 2 + 1i.")
cmplx_page("cmplxsub~", "complex subtraction", "[cmplxsub~] subtracts the second complex signal, "
           "or a complex constant, from the first.", "a - b", [1, 2, 3, 4], "cmplxsub~ 5",
           [1, 2, 5, 0], "One argument: 5 is taken from the real part alone.")
cmplx_page("cmplxmult~", "complex multiplication", "[cmplxmult~] multiplies two complex signals, "
           "or a complex signal by a complex constant: the real part is a.re b.re - a.im b.im, "
           "the imaginary part a.im b.re + a.re b.im.", "a times b", [1, 2, 3, 4],
           "cmplxmult~ 0 1", [1, 2, 0, 1], "Times i: (x, y) becomes (-y, x), a quarter turn.")
cmplx_page("cmplxdiv~", "complex division", "[cmplxdiv~] divides the first complex signal by the "
           "second, or by a complex constant, by Smith's method. Division by zero: a signal divisor of "
           "0 + 0i gives 0 + 0i, the constant 0 gives NaN.", "a over b", [1, 1, 0, 2],
           "cmplxdiv~ 2", [1, 2, 2, 0], "Divided by the constant 2 both parts are halved.",
           notes=["Without arguments a divisor of 0 + 0i gives 0 + 0i (a NaN part is replaced "
                  "by 0). With the constant 0 + 0i both outputs are NaN."])


def unary_cmplx(name, summary, intro, outs, values, out_labels, note):
    page(name, summary, intro + " The real and imaginary parts travel as two signals, sample k of "
         "both being one complex value.",
         inlets=[[sig("real parts.")], [sig("imaginary parts.")]],
         outlets=[[sig(t)] for t in outs],
         arguments=[("anything", "ignored.")],
         see_also=[n for n in CMPLX_FAMILY if n != name] + ["cartomag~"],
         example=parts.numeric(name, values, ["real", "imaginary"], out_labels, note=note),
         keywords="complex arithmetic")


unary_cmplx("cmplxabs~", "complex absolute value", "[cmplxabs~] outputs the modulus of each "
            "complex sample, computed without overflow for large parts.", ["the absolute value."],
            [3, 4], ["modulus"], "3 + 4i is 5 from the origin.")
unary_cmplx("cmplxsqrt~", "complex square root", "[cmplxsqrt~] outputs the principal square root "
            "of each complex sample: the root with a real part of 0 or more.",
            ["real part of the root.", "imaginary part of the root."], [3, 4],
            ["real", "imaginary"], "The root of 3 + 4i is 2 + 1i, that of -4 is 2i.")

# ---------------------------------------------------------------- bin processing
import math

BINS = "Sample k of a block is bin k, and the whole block is looked at, bins 0 to N - 1, not only the lower half."
BUMPY = [round(0.35 + 0.25 * math.sin(k / 4.0) + 0.2 * math.sin(k / 1.7 + 1) * (k / 64), 3)
         for k in range(64)]
RAMP = [10 * k for k in range(64)]
VALUES = ("$0-values", BUMPY, 0, 1, "values (bins 0 to 63)")
COMPANION = ("$0-companion", RAMP, 0, 640, "companion block")
BIN_FAMILY = ["binmax~", "binmin~", "binindex~", "binmonitor~", "peaks~", "valleys~", "binsort~",
              "binmix~", "bintrim~", "magtrim~"]


def bins_see(name, more=()):
    return [n for n in BIN_FAMILY if n != name][:6] + list(more)


def extreme_page(name, word, test):
    page(name, f"the {word} bin of a block, its companion and its index",
         f"[{name}] finds the {word} sample of each block and fills its three outlets with its "
         "value, the sample of the companion block at the same bin, and the bin number. " + BINS +
         f" Among equal values the lowest bin wins and NaN never does. With magnitudes on the "
         "left and frequencies as companion it reports the strongest component.",
         inlets=[[sig("the block searched, usually magnitudes.")],
                 [sig("the companion block, usually frequencies or phases.")]],
         outlets=[[sig(f"the {word} value, in every sample.")],
                  [sig("the companion sample at that bin, in every sample.")],
                  [sig("the bin number, in every sample.")]],
         arguments=[], see_also=bins_see(name, ["cartofreq~"]),
         example=parts.blocks(name, [VALUES, COMPANION],
                              [(0, "number", "value"), (1, "number", "companion"),
                               (2, "number", "bin")]),
         notes=[f"When no bin passes the test ({test}) the value output holds that starting "
                "value and the bin is 0, with its companion sample."])


extreme_page("binmax~", "largest", "all NaN, or nothing above the lowest float")
extreme_page("binmin~", "smallest", "all NaN, or nothing below the largest float")


def index_example(c, y):
    y = parts.dsp_switch(c, 25, y)
    o = c.obj(25, y, "binindex~")
    m = parts.ticker(c, 300, y - 30, 200)  # the metro beside the object, its wires below it
    w = c.obj(25, y + 40, "tabwrite~ $0-index")
    s = c.obj(210, y + 40, "snapshot~")
    n = c.number(210, y + 88, 5, label="last")
    for t in (w, s):
        c.connect(o, 0, t, 0)
        c.connect(m, 0, t, 0)
    c.connect(s, 0, n, 0)
    parts.out_graph(c, 25, y + 130, "$0-index", 64, 0, 64, "output, one block of 64 samples",
                    w=300, h=100)
    return y + 270


page("binindex~", "bin numbers as a signal",
     "[binindex~] outputs the bin numbers 0, 1, ..., N - 1 every block (N the block size), for "
     "arithmetic on bin positions: the centre frequency of bin k is k times the sample rate over "
     "N. Its inlet only places it in the DSP chain: the input is not read.",
     inlets=[[sig("not read, it only gives the block size.")]],
     outlets=[[sig("sample k is k.")]],
     arguments=[], see_also=bins_see("binindex~", ["rotate~"]), example=index_example)


def monitor_extra(c, o, y):
    c.text(25, y, "With an argument the bin is a float inlet set by the argument:", 70)
    r = c.obj(25, y + 30, "tabreceive~ $0-values")
    lb = c.obj(220, y + 30, "loadbang")
    m = c.msg(220, y + 58, "10")
    n = c.number(220, y + 86, 5, label="bin", where=1)  # shows the bin the argument sets
    c.chain(lb, m, n)
    a = c.obj(25, y + 120, "binmonitor~ 10")
    c.connect(r, 0, a, 0)
    c.connect(n, 0, a, 1)
    v = c.number(25, y + 160, 9, label="value", where=1)
    c.connect(a, 0, v, 0)
    return y + 200


page("binmonitor~", "one bin of each block as a float",
     "[binmonitor~] reads one chosen bin of each block and sends it as a float, once per DSP "
     "tick, from inside the DSP tick. Without an argument the bin comes from a signal inlet "
     "(its first sample in each block), with one from a float inlet. The bin number is "
     "truncated and clipped to the block, 0 to N - 1 (N the block size).",
     inlets=[[sig("the block read."),
              ("bang", "sends the last value read again.")],
             [sig("without an argument: the bin number, the first sample of each block. A float "
                  "sets it while no signal is connected."),
              flt("with an argument: the bin number.")]],
     outlets=[[flt("the value of the bin, once per block.")]],
     arguments=[("1) float", "the bin number (optional). Without it the bin is a signal. More "
                             "arguments are reported and ignored.")],
     see_also=bins_see("binmonitor~", ["sigtoctl~", "monitor~"]),
     example=parts.blocks("binmonitor~", [VALUES], [(0, "float", "value")],
                          controls=[(1, "bin", 20)], messages=["bang"], extra=monitor_extra))


def pick_page(name, word, values, test, survivors, note):
    page(name, f"keep the local {word} of a block",
         f"[{name}] keeps the bins that are local {word} (each {test} than both neighbours, "
         "strictly) with their companion samples and sets every other bin to 0 in both outputs. "
         "With a count it keeps only that many of them: those with the largest values, zeros of "
         f"the undetected bins included, {survivors}. " + BINS + " Bins 0 and N - 1 are never "
         "detected.",
         inlets=[[sig("the block searched, usually magnitudes.")],
                 [sig("the companion block, usually frequencies or phases.")],
                 [flt("how many to keep: 0, or more than the block size, keeps all.")]],
         outlets=[[sig(f"the {word} kept, at their own bins, 0 elsewhere.")],
                  [sig("their companion samples, 0 elsewhere.")]],
         arguments=[("1) float", "how many to keep (default 0, all). More arguments are "
                                 "reported and ignored.")],
         see_also=bins_see(name, ["fundfreq~"]),
         example=parts.blocks(name + " 3", [("$0-values", values, 0, 1, "values"), COMPANION],
                              [(0, "graph", "$0-kept", 0, 1, f"{word} kept"),
                               (1, "graph", "$0-kept-companion", 0, 640, "their companions")],
                              controls=[(2, "count", 3)], note=note))


pick_page("peaks~", "peaks", BUMPY, "greater", "so the highest peaks stay",
          "Here the peaks are at bins 6, 33, 44 and 55: count 3 keeps 55, 33 and 6 and drops "
          "the lowest, at bin 44 (0.235). A count of 0 keeps all four.")
pick_page("valleys~", "valleys", BUMPY, "smaller",
          "so the shallowest valleys stay and the deepest go first",
          "Here the valleys are at bins 18, 40, 48 and 61: count 3 keeps 61, 40 and 48, the "
          "shallowest, and drops the deepest, at bin 18 (0.059). A count of 0 keeps all four.")

SHUFFLED = [round(((k * 37) % 64) / 64.0, 3) for k in range(64)]


page("binsort~", "sort the bins of a block",
     "[binsort~] sorts the bins of each block by value, ascending or descending, and outputs the "
     "sorted values, the companion samples carried along in the same order, and the bin each "
     "entry came from. " + BINS + " Descending order is the exact reverse of the ascending one.",
     inlets=[[sig("the block sorted (the keys)."),
              ("ascending", "sort ascending from the next block on."),
              ("descending", "sort descending from the next block on.")],
             [sig("the companion block.")]],
     outlets=[[sig("the keys in order.")], [sig("the companion samples in the same order.")],
              [sig("the bin each entry came from.")]],
     arguments=[("1) symbol", "ascending (the default) or descending. Anything else is reported "
                              "and gives ascending.")],
     see_also=bins_see("binsort~"),
     example=parts.blocks("binsort~ descending", [("$0-values", SHUFFLED, 0, 1, "values"),
                                                  COMPANION],
                          [(0, "graph", "$0-sorted", 0, 1, "sorted values"),
                           (1, "graph", "$0-sorted-companion", 0, 640, "companions"),
                           (2, "graph", "$0-sorted-bins", 0, 64, "bins they came from")],
                          messages=["ascending", "descending"]))

QUANTISED = [float(3 * (k // 3)) for k in range(64)]
WEIGHTS = [round(0.2 + 0.15 * ((k * 7) % 5), 3) for k in range(64)]
page("binmix~", "merge bins holding equal values",
     "[binmix~] merges the bins whose values are exactly equal: of each group only one bin keeps "
     "the value, the one with the largest companion sample, and it receives the sum of the "
     "group's companion samples. The other bins of the group become 0 in both outputs. With "
     "quantised frequencies on the left and magnitudes as companion, components that fall on "
     "one frequency are added up. " + BINS,
     inlets=[[sig("the block whose equal values are merged (NaN equals nothing).")],
             [sig("the companion block, summed over each group.")]],
     outlets=[[sig("the values, 0 where a bin was merged away.")],
              [sig("the companion samples, the group's sum in the bin that keeps it.")]],
     arguments=[("anything", "ignored.")],
     see_also=bins_see("binmix~", ["freqsieve~"]),
     example=parts.blocks("binmix~", [("$0-values", QUANTISED, 0, 64, "values, in threes"),
                                      ("$0-companion", WEIGHTS, 0, 2, "companion block")],
                          [(0, "graph", "$0-merged", 0, 64, "merged values"),
                           (1, "graph", "$0-merged-companion", 0, 2, "summed companions")]))

FALLING = [round(1 / (1 + k / 6.0), 3) for k in range(64)]


def trim_page(name, what, unit, args, controls, default_hi, rule, values):
    page(name, f"keep the bins whose {what} lies in a range",
         f"[{name}] keeps the bins whose {what} lies in a range, with their companion samples, and "
         f"sets every other bin to 0 in both outputs. {rule} Without arguments the bounds are "
         "signals (the first sample of each block), with arguments float inlets. " + BINS,
         inlets=[[sig("the block trimmed.")], [sig("the companion block.")],
                 [sig(f"without arguments: the lower bound, {unit} (default 0)."),
                  flt(f"with arguments: the lower bound, {unit}.")],
                 [sig(f"without arguments: the upper bound (default {default_hi})."),
                  flt("with arguments: the upper bound.")]],
         outlets=[[sig("the block, 0 outside the range.")],
                  [sig("the companion block, 0 outside the range.")]],
         arguments=[("1) float", "the lower bound. With this argument alone the upper bound is "
                                 "0 and the range runs from 0 to it."),
                    ("2) float", "the upper bound. More arguments are reported and ignored, a "
                                 "symbol is reported and gives the default.")],
         see_also=bins_see(name, ["freqsieve~"]),
         example=parts.blocks(f"{name} {args}", [("$0-values", values, 0, 1, "values"),
                                                 COMPANION],
                              [(0, "graph", "$0-trimmed", 0, 1, "trimmed values"),
                               (1, "graph", "$0-trimmed-companion", 0, 640, "their companions")],
                              controls=controls))


trim_page("bintrim~", "bin number", "a bin number", "8 24", [(2, "lower", 8), (3, "upper", 24)],
          65536, "The bounds are truncated and clipped to 0 to N - 1, and reversed bounds are "
          "swapped.", FALLING)
trim_page("magtrim~", "magnitude", "a magnitude", "0.2 0.5", [(2, "lower", 0.2),
                                                             (3, "upper", 0.5)],
          "the largest float", "Both ends are included. A bound below 0 counts as 0, and a lower "
          "bound above the upper one leaves only the upper value.", BUMPY)

SIEVE_FREQS = [round(k * 344.53 + 150, 1) for k in range(64)]
SIEVE_MAGS = [round(0.3 + 0.5 * (((k * 5) % 7) / 6.0), 3) for k in range(64)]
page("freqsieve~", "move each component into the bin of its frequency",
     "[freqsieve~] takes a spectrum given as magnitudes and frequencies in hertz and moves every "
     "component into the bin its frequency belongs to (the frequency over the bin spacing, "
     "truncated), keeping the strongest component per bin. The bin spacing is the sample rate "
     "over the overlap factor over N, the block size. Components at 0 Hz or above half the "
     "sample rate are dropped. With the keyword \"unused\" two more outlets give what the "
     "sieve did not take.",
     inlets=[[sig("magnitudes."), OVERLAP_MSG], [sig("frequencies in hertz.")], OVERLAP_INLET],
     outlets=[[sig("sieved magnitudes.")], [sig("sieved frequencies.")],
              [sig("with \"unused\": the remaining magnitudes.")],
              [sig("with \"unused\": the remaining frequencies.")]],
     arguments=[("1) symbol", "the keyword \"unused\" (optional): adds the two outlets of the "
                              "remainder."),
                ("1) or 2) float", "the overlap factor, after \"unused\" if given (default "
                                   "1).")],
     see_also=["binmix~", "cartofreq~", "oscbank~", "bintrim~"],
     example=parts.blocks("freqsieve~", [("$0-values", SIEVE_MAGS, 0, 1, "magnitudes"),
                                         ("$0-frequencies", SIEVE_FREQS, 0, 22050,
                                          "frequencies, half a bin apart")],
                          [(0, "graph", "$0-sieved", 0, 1, "sieved magnitudes"),
                           (1, "graph", "$0-sieved-frequencies", 0, 22050, "sieved frequencies")],
                          note="Here the bins are 689 Hz wide: every two input components share "
                               "a target bin and the stronger one stays."),
     notes=["The bin spacing is the sample rate over the overlap factor over N: give the "
            "overlap of the [block~] around the object.",
            "With \"unused\", the remainder is the input less the bins whose component the sieve "
            "took, so bin 0 stays in the remainder unless it was taken."])

HARMONIC = [round(0.05 + sum(0.9 / h for h in range(1, 6) if abs(k - 6 * h) < 1), 3)
            for k in range(64)]
page("harmprod~", "harmonic product spectrum",
     "[harmprod~] multiplies a magnitude block, bin by bin, by copies of itself compressed by 2, "
     "3 and so on up to the number of harmonics: the product is largest at the bin of a "
     "fundamental whose harmonics are all present. Compressing by h sums h neighbouring bins. "
     "Bin 0 is left as it is.",
     inlets=[[sig("magnitudes."),
              ("set <float>", "the number of harmonics, 2 or more (truncated).")]],
     outlets=[[sig("the harmonic product spectrum.")]],
     arguments=[("1) float", "the number of harmonics (default 4, at least 2). A symbol, or more "
                             "arguments, is reported.")],
     see_also=["fundfreq~", "peaks~", "binmax~"],
     example=parts.blocks("harmprod~ 3", [("$0-values", HARMONIC, 0, 1,
                                           "a fundamental at bin 6 and its harmonics")],
                          [(0, "graph", "$0-product", 0, 0.3,
                            "harmonics 1 to 3, from 0 to 0.3")],
                          controls=[(0, "harmonics", 3, "set")]))


def fund_example(c, y):
    y = parts.dsp_switch(c, 25, y)
    src = sound_source(c, 25, y, 220, saw=True)
    m = parts.ticker(c, 200, y + 45, 200)
    s, fft, rot, sy = vocoder("analysis")
    tick = s.obj(450, sy + 40, "inlet")  # at the right: its wire passes below the chain
    p = s.obj(20, sy, "cartopolar~")
    s.connect(fft, 0, p, 0)
    s.connect(fft, 1, p, 1)
    f = s.obj(20, sy + 40, "fundfreq~ 50 2000 4")
    s.connect(p, 0, f, 0)
    s.connect(p, 1, f, 1)
    s.text(200, sy + 40, "50 to 2000 Hz, overlap 4", 30)
    sn = s.obj(20, sy + 80, "snapshot~")
    s.connect(f, 0, sn, 0)
    s.connect(tick, 0, sn, 0)
    out = s.obj(20, sy + 120, "outlet")
    s.connect(sn, 0, out, 0)
    box = c.sub(25, y + 155, s)
    c.text(200, y + 155, "<= open to see the chain", 26)
    c.connect(src, 0, box, 0)
    c.connect(m, 0, box, 1)
    n = c.number(25, y + 200, 9, label="Hz", where=1)
    c.text(130, y + 200, "the estimated fundamental", 30)
    c.connect(box, 0, n, 0)
    # A guard a patch can add: estimates outside the range sought are dropped.
    lo = c.obj(360, y + 200, "moses 50")
    hi = c.obj(420, y + 230, "moses 2000")
    g = c.number(420, y + 260, 9, label="guarded", where=1)
    c.connect(box, 0, lo, 0)
    c.connect(lo, 1, hi, 0)
    c.connect(hi, 0, g, 0)
    c.text(25, y + 240, "A guard: [moses] drops what falls outside 50 to 2000 Hz, and the "
                        "box keeps the last estimate inside.", 46)
    return y + 300


page("fundfreq~", "estimate the fundamental frequency",
     "[fundfreq~] estimates the fundamental frequency of the sound behind a magnitude block and a "
     "phase block. It finds the strongest bin of a three-harmonic product spectrum within a "
     "frequency range, measures the frequencies of the bins at the first four harmonics of it "
     "from their phase advance (as [phasetofreq~] does), and outputs their average weighted by "
     "magnitude, each divided by its harmonic number.",
     inlets=[[sig("magnitudes."),
              ("min_freq <float>", "the lowest fundamental sought, 1 to 5511 Hz (default 1)."),
              ("max_freq <float>", "the highest, 1 to 5511 Hz (default 5511). Reversed bounds are "
                                   "swapped."),
              OVERLAP_MSG],
             [sig("phases in radians.")],
             [flt("the lowest frequency, as min_freq.")],
             [flt("the highest frequency, as max_freq.")],
             OVERLAP_INLET],
     outlets=[[sig("the estimate in hertz, in every sample (0 for silence).")]],
     arguments=[("1) float", "the lowest frequency (default 1)."),
                ("2) float", "the highest frequency (default 5511)."),
                ("3) float", "the overlap factor (default 1). A symbol, or more arguments, is "
                             "reported.")],
     see_also=["harmprod~", "phasetofreq~", "cartopolar~", "sigtoctl~", "pafft~ $0-window"],
     example=fund_example,
     notes=[PV_ANALYSIS_NOTE, "The phase difference between frames places a component only within a "
            "limited distance of a bin centre: run the analysis overlapped, with the frames "
            "rotated in step with the hop, as here.",
            "Choosing min_freq: the band and the search start one bin (the sample rate over N) "
            "below min_freq, so a strong bin an octave below the note can win when min_freq is "
            "too low. At N = 2048 a 99.65 Hz tone of four harmonics falling as 1/h squared reads "
            "3 to 5 Hz with min_freq 60 and 99.64 to 99.68 Hz with 90 instead. Set it a little below "
            "the lowest note expected but above half of it plus one bin: about 70 Hz for a low "
            "male voice, 140 Hz for a female voice, just under the lowest note of an "
            "instrument.",
            "On speech the estimate jumps to the octave, the twelfth or the sub-octave in a fair "
            "share of frames, and it is 0 in silence: reject estimates outside the range "
            "([moses], as in the example) and smooth over a few frames."])


def oscbank_example(c, y):
    y = parts.dsp_switch(c, 25, y)
    src = sound_source(c, 25, y, 220, saw=True)
    lb = c.obj(200, y, "loadbang")
    a = c.msg(200, y + 28, "1")
    b = c.msg(240, y + 28, "1.5")
    d = c.msg(285, y + 28, "0.5")
    c.connect(lb, 0, a, 0)
    r = c.number(200, y + 62, 6, label="transposition", where=1)
    for x in (a, b, d):
        c.connect(x, 0, r, 0)
    s, fft, rot, sy = vocoder("resynthesis")
    ratio = s.obj(200, 140, "inlet")
    an = s.obj(20, sy, "cartofreq~ 4")
    s.connect(fft, 0, an, 0)
    s.connect(fft, 1, an, 1)
    mul = s.obj(120, sy + 40, "*~")
    s.connect(an, 1, mul, 0)
    s.connect(ratio, 0, mul, 1)
    bank = s.obj(20, sy + 80, "oscbank~ 4")
    s.connect(an, 0, bank, 0)
    s.connect(mul, 0, bank, 1)
    s.text(200, sy + 80, "one oscillator per bin: every frequency times the transposition", 40)
    out = s.obj(20, sy + 130, "outlet~")
    s.connect(bank, 0, out, 0)
    box = c.sub(25, y + 160, s)
    c.text(200, y + 160, "<= open to see the chain", 26)
    c.connect(src, 0, box, 0)
    c.connect(r, 0, box, 1)
    o = parts.output(c, 25, y + 200)
    c.connect(box, 0, o, 0)
    return y + 270


page("oscbank~", "resynthesis by an oscillator bank",
     "[oscbank~] resynthesises sound from one amplitude and one frequency per bin: a sine "
     "oscillator per bin, bins 0 to N/2 - 1, summed. Each block it writes one hop of new sound "
     "(N over the overlap factor) at the start of its output and zeros after it, so that the "
     "overlap-add of a [block~] with that overlap joins the hops. Amplitude and frequency glide "
     "across the hop, and oscillators below -96 dB are silent.",
     inlets=[[sig("amplitudes, usually magnitudes: scaled by the overlap over N."),
              ("overlap <float>", "the overlap factor, an integer of at least 1 (truncated). "
                                  "Applies from the next block.")],
             [sig("frequencies in hertz.")],
             [flt("sets the overlap factor, as the message overlap does.")]],
     outlets=[[sig("the sum of the oscillators, one hop at the start of each block.")]],
     arguments=[("1) float", "the overlap factor (default 1, truncated). A symbol, or more "
                             "arguments, is reported.")],
     see_also=["cartofreq~", "freqtocar~", "freqsieve~", "peaks~", "pafft~ $0-window"],
     example=oscbank_example,
     notes=["Every rebuild of the DSP chain starts all oscillators again from silence, so the "
            "first block fades in."])
