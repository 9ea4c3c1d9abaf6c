// sigtoctl~: the bipolar range -1 ... 1 onto the unipolar range 0 ... 1, unclamped.
#include "sample_classes.h"

static constexpr char name[] = "sigtoctl~";

VORLANE_SETUP void sigtoctl_tilde_setup() { vl::SampleMap<name, vl::kernels::SigToCtl>::setup(); }
