// neg~: the input with its sign bit inverted. Done on the bits, so that NaN payloads and
// denormals come out intact whatever the floating-point mode.
#include <cstdint>
#include <cstring>

#include "sample_classes.h"

static float neg(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits ^= 0x80000000u;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

VORLANE_SETUP void neg_tilde_setup() { vl::SampleMap<neg>::setup("neg~"); }
