// magtoamp~: magnitude to amplitude, times V / N.
#include "bin_classes.h"

static float magtoamp(const vl::Bin &b, float magnitude) { return (magnitude / b.n) * b.overlap; }

VORLANE_SETUP void magtoamp_tilde_setup() { vl::BinMap<magtoamp, vl::overlap>::setup("magtoamp~"); }
