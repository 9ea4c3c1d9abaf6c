// degtorad~: degrees to radians.
#include "sample_classes.h"

static constexpr char name[] = "degtorad~";

VORLANE_SETUP void degtorad_tilde_setup() { vl::SampleMap<name, vl::kernels::DegToRad>::setup(); }
