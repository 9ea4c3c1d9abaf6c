// turntorad~: turns to radians.
#include "sample_classes.h"

static constexpr char name[] = "turntorad~";

VORLANE_SETUP void turntorad_tilde_setup() { vl::SampleMap<name, vl::kernels::TurnToRad>::setup(); }
