// magtodb~: magnitude to the decibels of its amplitude; silence and infinities come out as the
// largest finite floats.
#include "bin_classes.h"

static float amplitude(const vl::Bin &b, float magnitude) { return (magnitude / b.n) * b.overlap; }

static constexpr char name[] = "magtodb~";

// The decibels, FixInf(AToDb(a)), by amptodb~'s kernel.
VORLANE_SETUP void magtodb_tilde_setup() {
    vl::BinToBin<name, amplitude, vl::overlap, vl::kernels::AmpToDb>::setup();
}
