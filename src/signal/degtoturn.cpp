// degtoturn~: degrees to turns.
#include "numeric.h"
#include "sample_classes.h"

static float degtoturn(float x) { return DegToTurn(x); }

VORLANE_SETUP void degtoturn_tilde_setup() { vl::SampleMap<degtoturn>::setup("degtoturn~"); }
