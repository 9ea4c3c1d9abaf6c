// cmplxsub~: the first complex signal minus the second, or minus a complex constant.
#include "bin_classes.h"

VORLANE_SETUP void cmplxsub_tilde_setup() { vl::ComplexOperator<ComplexSubtract>::setup("cmplxsub~"); }
