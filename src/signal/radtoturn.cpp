// radtoturn~: radians to turns.
#include "numeric.h"
#include "sample_classes.h"

static float radtoturn(float x) { return RadToTurn(x); }

VORLANE_SETUP void radtoturn_tilde_setup() { vl::SampleMap<radtoturn>::setup("radtoturn~"); }
