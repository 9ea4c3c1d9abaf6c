// recip~: 1 / x; infinities come out as the largest finite floats and NaN as 0, so a zero
// input gives the largest float of its sign.
#include "numeric.h"
#include "sample_classes.h"

static float recip(float x) { return FixNanInf(Reciprocal(x)); }

VORLANE_SETUP void recip_tilde_setup() { vl::SampleMap<recip>::setup("recip~"); }
