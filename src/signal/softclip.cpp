// softclip~: the cubic 1.5x - 0.5x^3 between -1 and 1, which meets the clipping levels with zero
// slope, so the curve stays smooth at the knees.
#include "sample_classes.h"

static constexpr char name[] = "softclip~";

VORLANE_SETUP void softclip_tilde_setup() { vl::SampleMap<name, vl::kernels::Softclip>::setup(); }
