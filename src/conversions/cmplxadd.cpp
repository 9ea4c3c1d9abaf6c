// cmplxadd~: the sum of two complex signals, or of a complex signal and a complex constant.
#include "bin_classes.h"

static constexpr char name[] = "cmplxadd~";

VORLANE_SETUP void cmplxadd_tilde_setup() { vl::ComplexOperator<name, ComplexAdd>::setup(); }
