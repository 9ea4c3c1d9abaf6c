// piwrap~: a phase wrapped into [-pi, pi].
#include "numeric.h"
#include "sample_classes.h"

static float piwrap(float x) { return WrapPosNegPi(x); }

VORLANE_SETUP void piwrap_tilde_setup() { vl::SampleMap<piwrap>::setup("piwrap~"); }
