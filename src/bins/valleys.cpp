// valleys~: the local minima of a block (strictly below both neighbours) with the companion
// samples at their bins, optionally only the highest few; 0 everywhere else.
#include "twin_bin_classes.h"

static bool valley(float previous, float here, float next) { return (previous > here) & (next > here); }

static constexpr char name[] = "valleys~";

VORLANE_SETUP void valleys_tilde_setup() { vl::ExtremumPicker<name, valley>::setup(); }
