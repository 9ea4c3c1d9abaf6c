// radtoturn~: radians to turns.
#include "sample_classes.h"

static constexpr char name[] = "radtoturn~";

VORLANE_SETUP void radtoturn_tilde_setup() { vl::SampleMap<name, vl::kernels::RadToTurn>::setup(); }
