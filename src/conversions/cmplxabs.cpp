// cmplxabs~: the modulus of a complex signal, scaled by the larger part so that parts near the
// largest float do not overflow on the way.
#include "bin_classes.h"

static float cmplxabs(const vl::Bin &, float re, float im) { return ComplexAbsolute(ComplexValue{re, im}); }

static constexpr char name[] = "cmplxabs~";

// The block runs through ComplexAbs, the same steps on eight bins at a time without branches.
VORLANE_SETUP void cmplxabs_tilde_setup() {
    vl::BinMap<name, cmplxabs, vl::any_arguments, void, vl::PairBlock<vl::kernels::ComplexAbs>>::setup();
}
