// phasedelta~: each sample minus the same sample of the previous block, unwrapped.
#include "bin_classes.h"

static float phasedelta(const vl::Bin &, float in, float &previous) {
    const float difference = in - previous;
    previous = in;
    return difference;
}

static constexpr char name[] = "phasedelta~";

VORLANE_SETUP void phasedelta_tilde_setup() { vl::BinToBin<name, phasedelta, vl::history>::setup(); }
