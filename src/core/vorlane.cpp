// The library entry: registers the inert `vorlane` class and every object class, in the order of
// classes.txt, then posts the banner.
#include "pdclass.h"

// classes.inc is a list read twice with two meanings of this macro: here each entry declares its
// setup function, so that the calls in vorlane_setup compile. Only `setup` is used in either pass.
// The macro is defined again below with no #undef between, so classes.inc itself has to undefine
// it.
#define VORLANE_CLASS(name, setup, unit, help) VORLANE_SETUP void setup();
#include "classes.inc"

static t_class *vorlane_class;

// The object is a bare t_object with no fields to initialise, which is why the class is registered
// with sizeof(t_object) and no free method.
static void *vorlane_new() { return pd_new(vorlane_class); }

// One console line per entry. The class names are plain text, not generated from classes.inc, so a
// class added there must be added here by hand.
static const char *const banner[] = {
    "",
    "||---------------------------------------------------------------------",
    "||  V o r l a n e",
    "||---------------------------------------------------------------------",
    "||  Version 1.1",
    "||",
    "||  amptodb~ amptomag~ binindex~ binmax~ binmin~ binmix~",
    "||  binmonitor~ binsort~ bintrim~ bitsafe~ blocksmooth~ cartoamp~",
    "||  cartodb~ cartofreq~ cartomag~ cartophase~ cartopolar~ ",
    "||  cmplxabs~ cmplxadd~ cmplxdiv~ cmplxmult~ cmplxsqrt~ ",
    "||  cmplxsub~ countwrap ctltosig~ dbtoamp~ dbtomag~ degtorad",
    "||  degtoturn~ dspbang~ freqsieve~  freqtocar~ freqtophase~",
    "||  freqtopolar~ fundfreq~ harmprod~ magtoamp~ magtodb~",
    "||  magtrim~ monitor~ neg~ oscbank~ pafft~ paifft~ partconv~",
    "||  peaks~ phaseaccum~ phasedelta~ phasetofreq~ piwrap~",
    "||  polartocar~ polartofreq~ radtodeg~ radtoturn~ recip~ rgbtable",
    "||  rotate~ rounder~ scale~ sigtoctl~ softclip~ tabindex~ terminal",
    "||  trunc~ turntodeg~ turntorad~ valleys~ windower winfft~ winifft~",
    "||  !&&~ !=~ !||~ !~ %~ &&~ <=~ <~ ==~ >=~ >~ ||~",
    "||",
    "||  Spectral and signal tools for Pure Data, by the vorlane developers",
    "||---------------------------------------------------------------------",
    "||  Built on the host's own real FFT and its array and DSP interfaces;",
    "||  thanks to everyone who tested patches and reported what broke.",
    "||",
    "||  Free software: use it, study it, share it and improve it",
    "||---------------------------------------------------------------------",
    "||  Help patches open from each object's context menu",
    "||---------------------------------------------------------------------",
    "",
};

// Pure Data finds this function by its name, the library's name followed by _setup, when it loads
// the library.
VORLANE_SETUP void vorlane_setup() {
    vorlane_class = class_new(gensym("vorlane"), vl::constructor(vorlane_new), nullptr,
                              sizeof(t_object), CLASS_NOINLET, A_NULL);
// The second pass turns each entry into a call, so classes are registered in list order.
#define VORLANE_CLASS(name, setup, unit, help) setup();
#include "classes.inc"
    // The "%s" is needed because the banner holds a percent sign, in "%~", which would be read as
    // a conversion if the line were the format.
    for (const char *line : banner) post("%s", line);
}
