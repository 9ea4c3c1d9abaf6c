// degtoturn~: degrees to turns.
#include "sample_classes.h"

static constexpr char name[] = "degtoturn~";

VORLANE_SETUP void degtoturn_tilde_setup() { vl::SampleMap<name, vl::kernels::DegToTurn>::setup(); }
