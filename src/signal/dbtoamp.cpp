// dbtoamp~: decibels to amplitude; an overflowing result comes out as the largest finite float.
#include "numeric.h"
#include "sample_classes.h"

static float dbtoamp(float x) { return FixInf(DbToA(x)); }

VORLANE_SETUP void dbtoamp_tilde_setup() { vl::SampleMap<dbtoamp>::setup("dbtoamp~"); }
