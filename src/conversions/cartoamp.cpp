// cartoamp~: real and imaginary parts to amplitude, the magnitude times V / N.
#include "bin_classes.h"

static float cartoamp(const vl::Bin &b, float re, float im) { return (sqrtf(re * re + im * im) / b.n) * b.overlap; }

static constexpr char name[] = "cartoamp~";

VORLANE_SETUP void cartoamp_tilde_setup() { vl::PairToBin<name, cartoamp, vl::overlap>::setup(); }
