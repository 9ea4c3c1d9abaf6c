// magtodb~: magnitude to the decibels of its amplitude; silence and infinities come out as the
// largest finite floats.
#include "bin_classes.h"

static float magtodb(const vl::Bin &b, float magnitude) { return FixInf(AToDb((magnitude / b.n) * b.overlap)); }

VORLANE_SETUP void magtodb_tilde_setup() { vl::BinMap<magtodb, vl::overlap>::setup("magtodb~"); }
