// cartomag~: real and imaginary parts to magnitude.
#include "bin_classes.h"

static float cartomag(const vl::Bin &, float re, float im) { return sqrtf(re * re + im * im); }

static constexpr char name[] = "cartomag~";

VORLANE_SETUP void cartomag_tilde_setup() { vl::PairToBin<name, cartomag>::setup(); }
