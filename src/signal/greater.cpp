// >~: 1 where the left operand is above the right one, else 0 (0 when either is NaN).
#include "sample_classes.h"

static float greater(float a, float b) { return a > b ? 1.0f : 0.0f; }

static constexpr char name[] = ">~";

VORLANE_SETUP void setup_0x3e_tilde() { vl::Operator<name, greater>::setup(); }
