// rounder~: rounds a signal to a number of decimal digits, halves away from zero.
#include "precision.h"

static constexpr char name[] = "rounder~";

VORLANE_SETUP void rounder_tilde_setup() { vl::Quantizer<name, vl::kernels::half_away>::setup(); }
