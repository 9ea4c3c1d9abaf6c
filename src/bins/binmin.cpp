// binmin~: the smallest sample of a block, the companion block's sample at its bin and the bin
// number, each filling a whole output block; the lowest bin wins a tie.
#include "twin_bin_classes.h"

static bool below(float sample, float best) { return sample < best; }

static constexpr char name[] = "binmin~";

VORLANE_SETUP void binmin_tilde_setup() { vl::BinExtreme<name, below>::setup(FLT_MAX); }
