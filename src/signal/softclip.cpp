// softclip~: the cubic 1.5x - 0.5x^3 between -1 and 1, which meets the clipping levels with zero
// slope, so the curve stays smooth at the knees.
#include "sample_classes.h"

static float softclip(float x) {
    if (x < -1) return -1.0f;
    if (x > 1) return 1.0f;
    double linear = static_cast<double>(x) * 3 * 0.5;
    float cube = x * (x * x);
    return static_cast<float>(linear - static_cast<double>(cube) * 0.5);
}

VORLANE_SETUP void softclip_tilde_setup() { vl::SampleMap<softclip>::setup("softclip~"); }
