// cmplxabs~: the modulus of a complex signal, scaled by the larger part so that parts near the
// largest float do not overflow on the way (ComplexAbsolute of numeric.h).
#include "bin_classes.h"

static constexpr char name[] = "cmplxabs~";

// The block runs through ComplexAbs: ComplexAbsolute's steps on eight bins at a time, without
// branches.
VORLANE_SETUP void cmplxabs_tilde_setup() {
    vl::PairBlockToBin<name, vl::PairKernelBlock<vl::kernels::ComplexAbs>, vl::any_arguments>::setup();
}
