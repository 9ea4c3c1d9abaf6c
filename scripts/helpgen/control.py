"""Help pages of the control objects."""
from layout import Page
from common import flt
import parts

PAGES = []


def page(*args, **kw):
    PAGES.append(Page(*args, **kw))


def countwrap_example(c, y):
    b = c.msg(25, y, "bang")
    msgs = [b]
    x = b.right + 16
    for text in ["count 7", "increment -1", "increment 0.5", "minimum 4, maximum 0"]:
        msgs.append(c.msg(x, y, text))
        x = msgs[-1].right + 10
    lb = c.obj(560, y + 30, "loadbang")
    init = c.msg(560, y + 58, "1 0 4")
    un = c.obj(560, y + 86, "unpack f f f")
    c.connect(lb, 0, init, 0)
    c.connect(init, 0, un, 0)
    cw = c.obj(25, y + 170, "countwrap 1 0 4")
    boxes = []
    for n, label in enumerate(["count", "increment", "minimum", "maximum"]):
        nb = c.number(150 + 130 * n, y + 130, 6, label=label)
        c.connect(nb, 0, cw, n + 1)
        boxes.append(nb)
    for n in range(3):
        c.connect(un, n, boxes[n + 1], 0)
    for m in msgs:
        c.connect(m, 0, cw, 0)
    out = c.number(25, y + 210, 8, label="counter", where=1)
    c.connect(cw, 0, out, 0)
    return c.para(25, y + 250, "Click bang: 1 2 3 0 1 and so on. After count 7 the next bang sends "
                               "0 (8 wraps down by 4 twice). Reversed bounds are exchanged at the "
                               "next bang.", 86)


page("countwrap", "a counter that wraps into a range",
     "[countwrap] adds the increment to its counter at each bang, wraps the result by whole "
     "range lengths into the range from the minimum (included) to the maximum (excluded), and "
     "sends it. The bounds may be given in either order. With equal bounds or an increment of 0 "
     "the counter is sent unchanged. A counter far outside the range is reduced by the "
     "remainder of whole ranges, and one that is not finite, or bounds that are not, leave it "
     "as it was.",
     inlets=[[("bang", "steps the counter and sends it (there is no float method)."),
              ("count <float>", "sets the counter without sending it."),
              ("increment <float>", "sets the increment (default 1)."),
              ("minimum <float>", "sets the lower bound, included (default 0)."),
              ("maximum <float>", "sets the upper bound, excluded (default the largest float).")],
             [flt("sets the counter, as count.")], [flt("sets the increment.")],
             [flt("sets the minimum.")], [flt("sets the maximum.")]],
     outlets=[[flt("the counter after each bang.")]],
     arguments=[("by number", "none: the defaults. 1: the increment. 2: minimum and maximum. 3: "
                              "increment, minimum and maximum. 4: count, increment, minimum and "
                              "maximum. More than four are reported and ignored, a symbol "
                              "reads as zero.")],
     see_also=["f", "wrap", "mod", "%~", "rgbtable", "terminal"], example=countwrap_example,
     keywords="counter")

SCHEMES = ["rgb", "purple-yellow", "blue-green", "amber", "red", "green", "blue", "grey"]


def rgbtable_example(c, y):
    # The schemes in one row above [rgbtable], so that no wire passes another message; the
    # slider reaches it by its send name, through [r] at the end of the row.
    s = c.slider(25, y + 10, 0, 1, width=200, label="position", send="$0-position")
    n = c.number(240, y + 10, 6, receive="$0-position")
    boxes, x = [], 25
    for name in SCHEMES + ["bang"]:
        boxes.append(c.msg(x, y + 40, name))
        x = boxes[-1].right + 10
    r = c.obj(x + 4, y + 50, "r $0-position")
    t = c.obj(240, y + 140, "rgbtable")
    for m in boxes + [r]:
        c.connect(m, 0, t, 0)
    for k, label in enumerate(["red", "green", "blue"]):
        o = c.number(240 + 120 * k, y + 195, 8, label=label)
        c.connect(t, k, o, 0)
    return c.para(25, y + 235, "Choose a scheme, then drag the slider. In grey 0.5 gives 0.499999 "
                               "three times, and position 0 gives 0 0 0 in every scheme.", 86)


page("rgbtable", "a position between 0 and 1 to a colour",
     "[rgbtable] maps a float between 0 and 1 to the red, green and blue components, each "
     "normally between 0 and 1, of one of eight colour schemes. Each scheme has a million "
     "entries: the float times 999999, truncated, selects one. Floats below 0 read the first entry, above 1 the last. The outlets fire left to "
     "right: red first, blue last.",
     inlets=[[flt("looks up and sends the colour at that position."),
              ("bang", "sends the colour at the last position again (the first entry before "
                       "any float)."),
              ("<scheme name>", "rgb, purple-yellow, blue-green, amber, red, green, blue or "
                                "grey selects that scheme and sends nothing. Any other name is "
                                "reported and the scheme stays.")]],
     outlets=[[flt("red.")], [flt("green.")], [flt("blue.")]],
     arguments=[("1) symbol", "a scheme name (default rgb). A number or an unknown name is "
                              "reported, more arguments as well.")],
     see_also=["countwrap", "terminal", "scale~"], example=rgbtable_example,
     notes=["The colour of an entry is computed when it is looked up, so an object costs "
            "nothing to create."])


def terminal_example(c, y):
    msgs = [c.msg(25, y, "echo hello 42"), c.msg(150, y, "echo one && echo two"),
            c.msg(340, y, "bang"), c.msg(400, y, "false")]
    t = c.obj(25, y + 50, "terminal")
    for m in msgs:
        c.connect(m, 0, t, 0)
    p = c.obj(25, y + 90, "print terminal")
    c.connect(t, 0, p, 0)
    return c.para(25, y + 130, "Click a message: the output lines appear in the Pd window. "
                               "hello 42 comes out as one symbol, space included. bang runs the "
                               "last command again. false prints nothing.", 86)


page("terminal", "run shell commands with all the rights of Pd",
     ["WARNING: [terminal] runs every message it receives as a command of the system shell, "
      "with all the rights of the Pd process. A patch holding it can do anything you can do in "
      "a terminal: delete files, start programs, reach the network. Only open patches you "
      "trust.",
     "The message becomes a command line, the selector then each argument separated by single "
     "spaces (floats written as whole numbers, truncated toward zero). Each line the command "
     "writes to its standard output is sent out as a message of its own, the whole line as the "
     "selector. Pd waits until the command has finished: a slow command stops audio meanwhile."],
     inlets=[[("anything", "runs the message as a command line."),
              ("bang", "runs the last command line again (nothing on a new object).")]],
     outlets=[[("anything", "one message per output line, in order. Lines longer than 65534 "
                            "characters arrive in pieces of that length. A command that fails "
                            "or prints nothing sends nothing, and its standard error goes to "
                            "Pd's.")]],
     arguments=[],
     see_also=["print", "netsend", "file which", "countwrap", "rgbtable"], example=terminal_example,
     notes=["Every message is run by the system shell with the rights of the Pd process: only "
            "open patches you trust.",
            "A command line holds at most 8191 characters: a longer one is refused with an error "
            "and is not run, and a following bang runs nothing. A command that cannot be started "
            "is reported."],
     keywords="shell command")
