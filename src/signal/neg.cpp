// neg~: the input with its sign bit inverted. Done on the bits, so that NaN payloads and
// denormals come out intact whatever the floating-point mode.
#include "sample_classes.h"

static constexpr char name[] = "neg~";

VORLANE_SETUP void neg_tilde_setup() { vl::SampleMap<name, vl::kernels::Neg>::setup(); }
