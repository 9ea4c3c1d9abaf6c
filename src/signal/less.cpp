// <~: 1 where the left operand is below the right one, else 0.
#include "sample_classes.h"

static float less(float a, float b) { return a < b ? 1.0f : 0.0f; }

static constexpr char name[] = "<~";

VORLANE_SETUP void setup_0x3c_tilde() { vl::Operator<name, less>::setup(); }
