// ||~: 1 where either operand is true (non-zero, NaN included), else 0.
#include "sample_classes.h"

static float logical_or(float a, float b) { return a != 0 || b != 0 ? 1.0f : 0.0f; }

static constexpr char name[] = "||~";

VORLANE_SETUP void setup_0x7c0x7c_tilde() { vl::Operator<name, logical_or>::setup(); }
