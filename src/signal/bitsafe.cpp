// bitsafe~: NaN becomes 0 and infinities the largest finite floats; everything else, denormals
// included, passes untouched.
#include "sample_classes.h"

static constexpr char name[] = "bitsafe~";

VORLANE_SETUP void bitsafe_tilde_setup() { vl::SampleMap<name, vl::kernels::Bitsafe>::setup(); }
