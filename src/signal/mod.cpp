// %~: the remainder of truncating division, with the sign of the left operand; where that is
// not a number (a zero divisor, an infinite dividend, a NaN operand) the output is 0.
#include "numeric.h"
#include "sample_classes.h"

static float mod(float a, float b) { return FixNan(Modulo(a, b)); }

// This class has always told of surplus arguments through poststring, line end included.
static void mod_surplus(const char *) { poststring("%~: extra arguments ignored\n"); }

VORLANE_SETUP void setup_0x25_tilde() { vl::Operator<mod>::setup("%~", "mod~", mod_surplus); }
