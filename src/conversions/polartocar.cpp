// polartocar~: magnitude and phase to real and imaginary parts.
#include "bin_classes.h"

static void polartocar(const vl::Bin &, float magnitude, float phase, float &re, float &im) {
    float s, c;
    sincosf(phase, &s, &c);
    re = c * magnitude;
    im = s * magnitude;
}

static constexpr char name[] = "polartocar~";

VORLANE_SETUP void polartocar_tilde_setup() { vl::PairToPair<name, polartocar>::setup(); }
