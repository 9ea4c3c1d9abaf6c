// turntodeg~: turns to degrees.
#include "numeric.h"
#include "sample_classes.h"

static float turntodeg(float x) { return TurnToDeg(x); }

VORLANE_SETUP void turntodeg_tilde_setup() { vl::SampleMap<turntodeg>::setup("turntodeg~"); }
