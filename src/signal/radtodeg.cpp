// radtodeg~: radians to degrees.
#include "sample_classes.h"

static constexpr char name[] = "radtodeg~";

VORLANE_SETUP void radtodeg_tilde_setup() { vl::SampleMap<name, vl::kernels::RadToDeg>::setup(); }
