// amptomag~: amplitude to magnitude, times N / V.
#include "bin_classes.h"

static float amptomag(const vl::Bin &b, float amplitude) { return (amplitude / b.overlap) * b.n; }

VORLANE_SETUP void amptomag_tilde_setup() { vl::BinMap<amptomag, vl::overlap>::setup("amptomag~"); }
