// !=~: 1 where the operands differ (always, when either is NaN), else 0.
#include "sample_classes.h"

static float notequal(float a, float b) { return a != b ? 1.0f : 0.0f; }

static constexpr char name[] = "!=~";

VORLANE_SETUP void setup_0x210x3d_tilde() { vl::Operator<name, notequal>::setup(); }
