// cmplxabs~: the modulus of a complex signal, scaled by the larger part so that parts near the
// largest float do not overflow on the way.
#include "bin_classes.h"

// ComplexAbsolute with its choices made by selection rather than by branches, so that the block
// loop vectorizes: the same ratio, square root and product, and the same bits.
static float cmplxabs(const vl::Bin &, float re, float im) {
    const float a = Absolute(re), b = Absolute(im);
    const bool real_larger = a > b;
    const float t = (real_larger ? im : re) / (real_larger ? re : im);
    const float t2 = t * t;
    const float scaled = static_cast<float>(static_cast<double>(real_larger ? a : b) * sqrt(1.0 + static_cast<double>(t2)));
    return re == 0 ? b : im == 0 ? a : scaled;
}

static constexpr char name[] = "cmplxabs~";

VORLANE_SETUP void cmplxabs_tilde_setup() { vl::BinMap<name, cmplxabs, vl::any_arguments>::setup(); }
