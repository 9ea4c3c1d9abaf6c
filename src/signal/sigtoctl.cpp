// sigtoctl~: the bipolar range -1 ... 1 onto the unipolar range 0 ... 1, unclamped.
#include "sample_classes.h"

static float sigtoctl(float x) { return (x + 1.0f) * 0.5f; }

VORLANE_SETUP void sigtoctl_tilde_setup() { vl::SampleMap<sigtoctl>::setup("sigtoctl~"); }
