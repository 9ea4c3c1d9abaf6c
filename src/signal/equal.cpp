// ==~: 1 where the operands are equal (-0 equals +0, NaN equals nothing), else 0.
#include "sample_classes.h"

static float equal(float a, float b) { return a == b ? 1.0f : 0.0f; }

static constexpr char name[] = "==~";

VORLANE_SETUP void setup_0x3d0x3d_tilde() { vl::Operator<name, equal>::setup(); }
