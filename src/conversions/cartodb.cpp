// cartodb~: real and imaginary parts to the decibels of their amplitude; silence and infinities
// come out as the largest finite floats.
#include "bin_classes.h"

static float cartodb(const vl::Bin &b, float re, float im) {
    return FixInf(AToDb((sqrtf(re * re + im * im) / b.n) * b.overlap));
}

VORLANE_SETUP void cartodb_tilde_setup() { vl::BinMap<cartodb, vl::overlap>::setup("cartodb~"); }
