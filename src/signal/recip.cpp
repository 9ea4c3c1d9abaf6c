// recip~: 1 / x; infinities come out as the largest finite floats and NaN as 0, so a zero
// input gives the largest float of its sign.
#include "sample_classes.h"

static constexpr char name[] = "recip~";

VORLANE_SETUP void recip_tilde_setup() { vl::SampleMap<name, vl::kernels::Recip>::setup(); }
