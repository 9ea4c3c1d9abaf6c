// cmplxsub~: the first complex signal minus the second, or minus a complex constant.
#include "bin_classes.h"

static constexpr char name[] = "cmplxsub~";

VORLANE_SETUP void cmplxsub_tilde_setup() { vl::ComplexOperator<name, ComplexSubtract>::setup(); }
