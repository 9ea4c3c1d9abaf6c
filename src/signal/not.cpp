// !~: 1 where the input is zero (either sign), else 0; a NaN counts as true and gives 0.
#include "sample_classes.h"

static constexpr char name[] = "!~";

VORLANE_SETUP void setup_0x21_tilde() { vl::SampleMap<name, vl::kernels::Not>::setup(); }
