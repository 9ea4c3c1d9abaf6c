// magtoamp~: magnitude to amplitude, times V / N.
#include "bin_classes.h"

static float magtoamp(const vl::Bin &b, float magnitude) { return (magnitude / b.n) * b.overlap; }

static constexpr char name[] = "magtoamp~";

VORLANE_SETUP void magtoamp_tilde_setup() { vl::BinToBin<name, magtoamp, vl::overlap>::setup(); }
