// rounder~: rounds a signal to a number of decimal digits, halves away from zero.
#include "precision.h"

VORLANE_SETUP void rounder_tilde_setup() { vl::Quantizer<Round>::setup("rounder~"); }
