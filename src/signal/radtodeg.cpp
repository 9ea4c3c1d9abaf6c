// radtodeg~: radians to degrees.
#include "numeric.h"
#include "sample_classes.h"

static float radtodeg(float x) { return RadToDeg(x); }

VORLANE_SETUP void radtodeg_tilde_setup() { vl::SampleMap<radtodeg>::setup("radtodeg~"); }
