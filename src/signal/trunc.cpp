// trunc~: truncates a signal toward zero to a number of decimal digits.
#include "precision.h"

// Toward zero through a 32-bit integer. As with Round, a sample outside that range is already
// a whole number and comes back as it is (infinities too), and so does a NaN: no sample reaches
// an out-of-range conversion.
static float toward_zero(float x) {
    const bool in_range = x > -2147483649.0 && x < 2147483648.0;
    const float truncated = static_cast<float>(static_cast<int32_t>(in_range ? x : 0.0f));
    return in_range ? truncated : x;
}

VORLANE_SETUP void trunc_tilde_setup() { vl::Quantizer<toward_zero>::setup("trunc~"); }
