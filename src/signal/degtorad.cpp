// degtorad~: degrees to radians.
#include "numeric.h"
#include "sample_classes.h"

static float degtorad(float x) { return DegToRad(x); }

VORLANE_SETUP void degtorad_tilde_setup() { vl::SampleMap<degtorad>::setup("degtorad~"); }
