// %~: the remainder of truncating division, with the sign of the left operand; where that is
// not a number (a zero divisor, an infinite dividend, a NaN operand) the output is 0.
#include <cstdio>

#include "numeric.h"
#include "sample_classes.h"

static float mod(float a, float b) { return FixNan(Modulo(a, b)); }

static constexpr char name[] = "%~";

// This class has always told of surplus arguments through poststring, line end included.
static void mod_surplus(const char *class_name) {
    char line[64];
    std::snprintf(line, sizeof line, "%s: extra arguments ignored\n", class_name);
    poststring(line);
}

VORLANE_SETUP void setup_0x25_tilde() { vl::Operator<name, mod>::setup(mod_surplus); }
