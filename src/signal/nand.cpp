// !&&~: 0 where both operands are true (non-zero, NaN included), else 1.
#include "sample_classes.h"

static float nand(float a, float b) { return a != 0 && b != 0 ? 0.0f : 1.0f; }

static constexpr char name[] = "!&&~";

VORLANE_SETUP void setup_0x210x260x26_tilde() { vl::Operator<name, nand>::setup(); }
