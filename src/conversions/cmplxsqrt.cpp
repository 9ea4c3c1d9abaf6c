// cmplxsqrt~: the principal square root of a complex signal.
#include "bin_classes.h"

static void cmplxsqrt(const vl::Bin &, float re, float im, float &root_re, float &root_im) {
    const ComplexValue root = ComplexSquareRoot(ComplexValue{re, im});
    root_re = root.real;
    root_im = root.imag;
}

static constexpr char name[] = "cmplxsqrt~";

VORLANE_SETUP void cmplxsqrt_tilde_setup() { vl::PairToPair<name, cmplxsqrt, vl::any_arguments>::setup(); }
