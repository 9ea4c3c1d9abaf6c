// !||~: 1 where both operands are false (either zero), else 0; a NaN counts as true.
#include "sample_classes.h"

static float nor(float a, float b) { return a == 0 && b == 0 ? 1.0f : 0.0f; }

static constexpr char name[] = "!||~";

VORLANE_SETUP void setup_0x210x7c0x7c_tilde() { vl::Operator<name, nor>::setup(); }
