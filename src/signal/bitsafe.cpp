// bitsafe~: NaN becomes 0 and infinities the largest finite floats; everything else, denormals
// included, passes untouched.
#include "numeric.h"
#include "sample_classes.h"

static float bitsafe(float x) { return FixNanInf(x); }

VORLANE_SETUP void bitsafe_tilde_setup() { vl::SampleMap<bitsafe>::setup("bitsafe~"); }
