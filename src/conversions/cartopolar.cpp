// cartopolar~: real and imaginary parts to magnitude and phase.
#include "bin_classes.h"

static void cartopolar(const vl::Bin &, float re, float im, float &magnitude, float &phase) {
    magnitude = sqrtf(re * re + im * im);
    phase = atan2f(im, re);
}

static constexpr char name[] = "cartopolar~";

VORLANE_SETUP void cartopolar_tilde_setup() { vl::PairToPair<name, cartopolar>::setup(); }
