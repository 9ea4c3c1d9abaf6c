// <=~: 1 where the left operand is at most the right one, else 0 (0 when either is NaN).
#include "sample_classes.h"

static float lessequal(float a, float b) { return a <= b ? 1.0f : 0.0f; }

static constexpr char name[] = "<=~";

VORLANE_SETUP void setup_0x3c0x3d_tilde() { vl::Operator<name, lessequal>::setup(); }
