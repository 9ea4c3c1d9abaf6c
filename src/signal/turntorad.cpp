// turntorad~: turns to radians.
#include "numeric.h"
#include "sample_classes.h"

static float turntorad(float x) { return TurnToRad(x); }

VORLANE_SETUP void turntorad_tilde_setup() { vl::SampleMap<turntorad>::setup("turntorad~"); }
