// &&~: 1 where both operands are true (non-zero, NaN included), else 0.
#include "sample_classes.h"

static float logical_and(float a, float b) { return a != 0 && b != 0 ? 1.0f : 0.0f; }

static constexpr char name[] = "&&~";

VORLANE_SETUP void setup_0x260x26_tilde() { vl::Operator<name, logical_and>::setup(); }
