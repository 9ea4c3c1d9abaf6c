// cmplxmult~: the product of two complex signals, or of a complex signal and a complex constant.
#include "bin_classes.h"

static constexpr char name[] = "cmplxmult~";

VORLANE_SETUP void cmplxmult_tilde_setup() { vl::ComplexOperator<name, ComplexMultiply>::setup(); }
