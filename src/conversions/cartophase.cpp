// cartophase~: real and imaginary parts to phase, in radians from -pi to pi.
#include "bin_classes.h"

static float cartophase(const vl::Bin &, float re, float im) { return atan2f(im, re); }

static constexpr char name[] = "cartophase~";

VORLANE_SETUP void cartophase_tilde_setup() { vl::PairToBin<name, cartophase>::setup(); }
