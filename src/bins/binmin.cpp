// binmin~: the smallest sample of a block, the companion block's sample at its bin and the bin
// number, each filling a whole output block; the lowest bin wins a tie.
#include "twin_bin_classes.h"

static bool below(float sample, float best) { return sample < best; }

VORLANE_SETUP void binmin_tilde_setup() { vl::BinExtreme<below>::setup("binmin~", FLT_MAX); }
