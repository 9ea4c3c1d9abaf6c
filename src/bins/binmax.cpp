// binmax~: the largest sample of a block, the companion block's sample at its bin and the bin
// number, each filling a whole output block; the lowest bin wins a tie.
#include "twin_bin_classes.h"

static bool above(float sample, float best) { return sample > best; }

static constexpr char name[] = "binmax~";

VORLANE_SETUP void binmax_tilde_setup() { vl::BinExtreme<name, above>::setup(-FLT_MAX); }
