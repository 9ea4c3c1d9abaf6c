// trunc~: truncates a signal toward zero to a number of decimal digits. A sample outside the
// 32-bit integer range is already a whole number and comes back as it is (infinities too), and
// so does a NaN: no sample reaches an out-of-range conversion.
#include "precision.h"

static constexpr char name[] = "trunc~";

VORLANE_SETUP void trunc_tilde_setup() { vl::Quantizer<name, vl::kernels::toward_zero>::setup(); }
