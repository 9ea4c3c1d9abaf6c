// piwrap~: a phase wrapped into [-pi, pi].
#include "sample_classes.h"

static constexpr char name[] = "piwrap~";

VORLANE_SETUP void piwrap_tilde_setup() { vl::SampleMap<name, vl::kernels::Piwrap>::setup(); }
