// turntodeg~: turns to degrees.
#include "sample_classes.h"

static constexpr char name[] = "turntodeg~";

VORLANE_SETUP void turntodeg_tilde_setup() { vl::SampleMap<name, vl::kernels::TurnToDeg>::setup(); }
