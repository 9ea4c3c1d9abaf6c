// dbtoamp~: decibels to amplitude; an overflowing result comes out as the largest finite float.
#include "sample_classes.h"

static constexpr char name[] = "dbtoamp~";

VORLANE_SETUP void dbtoamp_tilde_setup() { vl::SampleMap<name, vl::kernels::DbToAmp>::setup(); }
