// amptodb~: amplitude to decibels; silence and infinities come out as the largest finite floats.
#include "sample_classes.h"

static constexpr char name[] = "amptodb~";

VORLANE_SETUP void amptodb_tilde_setup() { vl::SampleMap<name, vl::kernels::AmpToDb>::setup(); }
