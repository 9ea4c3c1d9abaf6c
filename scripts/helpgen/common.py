"""Entries of the reference subpatch that many classes share, and the spectral subpatches of the
live examples."""
from pdpatch import Canvas, BOX_H
import parts

OVERLAP_MSG = ("overlap <float>", "the overlap factor: how many analysis frames overlap one block, "
               "normally the overlap of the [block~] around the object. A value below 1 is taken as "
               "1, and a new value applies from the next block.")
OVERLAP_INLET = [("float", "sets the overlap factor, as the message overlap does.")]
OVERLAP_ARG = ("1) float", "the overlap factor (default 1). A value below 1, or a symbol, gives 1 as well.")


def sig(text):
    return ("signal", text)


def flt(text):
    return ("float", text)


N = 1024


def vocoder(name, overlap=4):
    """A subpatch for a phase vocoder: [block~ 1024 4], a Hann window made by [windower] and
    [pafft~] whose rotation follows the hop, so that a component at a bin centre keeps its phase
    from one frame to the next. Returns the canvas, the [pafft~] box, the rotation signal (to
    give [paifft~] its negative) and the y below them."""
    c = Canvas(name, 100, 60, 700, 520)
    c.obj(20, 15, f"block~ {N} {overlap}")
    c.obj(150, 15, f"array define $0-window {N}")
    c.obj(380, 15, "windower $0-window hann")
    c.text(20, 45, f"Frames of {N} points overlapping {overlap} times, Hann window. Frame m is "
                   f"rotated by m times the hop: a phasor at the bin spacing (the rate over {N}) "
                   f"moves a quarter of a cycle per block here, times {N} gives the rotation.",
           86)
    lb = c.obj(380, 110, "loadbang")
    sr = c.obj(380, 140, "samplerate~")
    div = c.obj(380, 170, f"/ {N}")
    ph = c.obj(380, 200, "phasor~")
    mul = c.obj(380, 230, f"*~ {N}")
    half = c.obj(380, 260, "+~ 0.5")
    c.chain(lb, sr, div, ph, mul, half)
    inl = c.obj(20, 140, "inlet~")
    fft = c.obj(20, 290, "pafft~ $0-window")
    c.connect(inl, 0, fft, 0)
    c.connect(half, 0, fft, 1)
    return c, fft, half, 340


def inverse(c, x, y, real, imag, rotation, real_outlet=0, imag_outlet=1):
    """[paifft~] with the window and the opposite rotation, the overlap-add gain of the squared
    Hann window at overlap 4, and the outlet. Returns the y below."""
    neg = c.obj(x + 300, y - 30, "*~ -1")
    c.connect(rotation, 0, neg, 0)
    inv = c.obj(x, y, "paifft~ $0-window")
    c.connect(real, real_outlet, inv, 0)
    c.connect(imag, imag_outlet, inv, 1)
    c.connect(neg, 0, inv, 2)
    gain = c.obj(x, y + 30, "*~ 0.667")
    c.text(x + 80, y + 30, "the squared Hann windows of four overlapping frames add up to 1.5", 34)
    out = c.obj(x, y + 80, "outlet~")
    c.chain(inv, gain, out)
    return y + 120


def sound_source(c, x, y, freq=220, saw=False):
    """A number box for the frequency, given its first value at load, into [osc~] (or a
    sawtooth, for harmonics); returns the box the sound comes out of."""
    lb = c.obj(x, y, "loadbang")
    m = c.msg(x, y + 28, str(freq))
    n = c.number(x, y + 62, 6, label="Hz", where=1)
    src = c.obj(x, y + 92, ("phasor~ " if saw else "osc~ ") + str(freq))
    c.connect(lb, 0, m, 0)
    c.connect(m, 0, n, 0)
    c.connect(n, 0, src, 0)
    if saw:
        dc = c.obj(x, y + 122, "-~ 0.5")
        c.connect(src, 0, dc, 0)
        return dc
    return src
