// amptomag~: amplitude to magnitude, times N / V.
#include "bin_classes.h"

static float amptomag(const vl::Bin &b, float amplitude) { return (amplitude / b.overlap) * b.n; }

static constexpr char name[] = "amptomag~";

VORLANE_SETUP void amptomag_tilde_setup() { vl::BinToBin<name, amptomag, vl::overlap>::setup(); }
