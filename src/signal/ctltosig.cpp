// ctltosig~: the unipolar range 0 ... 1 onto the bipolar range -1 ... 1, unclamped.
#include "sample_classes.h"

static float ctltosig(float x) { return (x + x) - 1.0f; }

VORLANE_SETUP void ctltosig_tilde_setup() { vl::SampleMap<ctltosig>::setup("ctltosig~"); }
