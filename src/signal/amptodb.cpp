// amptodb~: amplitude to decibels; silence and infinities come out as the largest finite floats.
#include "numeric.h"
#include "sample_classes.h"

static float amptodb(float x) { return FixInf(AToDb(x)); }

VORLANE_SETUP void amptodb_tilde_setup() { vl::SampleMap<amptodb>::setup("amptodb~"); }
