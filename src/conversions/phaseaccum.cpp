// phaseaccum~: the running sum, block after block, of each sample position, unwrapped.
#include "bin_classes.h"

static float phaseaccum(const vl::Bin &, float in, float &sum) { return sum = in + sum; }

static constexpr char name[] = "phaseaccum~";

VORLANE_SETUP void phaseaccum_tilde_setup() { vl::BinToBin<name, phaseaccum, vl::history>::setup(); }
