// cartodb~: real and imaginary parts to the decibels of their amplitude; silence and infinities
// come out as the largest finite floats.
#include "bin_classes.h"

static float amplitude(const vl::Bin &b, float re, float im) { return (sqrtf(re * re + im * im) / b.n) * b.overlap; }

static constexpr char name[] = "cartodb~";

// The decibels, FixInf(AToDb(a)), by amptodb~'s kernel.
VORLANE_SETUP void cartodb_tilde_setup() {
    vl::PairToBin<name, amplitude, vl::overlap, vl::kernels::AmpToDb>::setup();
}
