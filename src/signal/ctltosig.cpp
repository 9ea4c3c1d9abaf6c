// ctltosig~: the unipolar range 0 ... 1 onto the bipolar range -1 ... 1, unclamped.
#include "sample_classes.h"

static constexpr char name[] = "ctltosig~";

VORLANE_SETUP void ctltosig_tilde_setup() { vl::SampleMap<name, vl::kernels::CtlToSig>::setup(); }
