// cmplxmult~: the product of two complex signals, or of a complex signal and a complex constant.
#include "bin_classes.h"

VORLANE_SETUP void cmplxmult_tilde_setup() { vl::ComplexOperator<ComplexMultiply>::setup("cmplxmult~"); }
