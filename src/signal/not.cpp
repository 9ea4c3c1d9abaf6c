// !~: 1 where the input is zero (either sign), else 0; a NaN counts as true and gives 0.
#include "sample_classes.h"

static float logical_not(float x) { return x == 0 ? 1.0f : 0.0f; }

VORLANE_SETUP void setup_0x21_tilde() { vl::SampleMap<logical_not>::setup("!~", "not~"); }
