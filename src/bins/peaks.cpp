// peaks~: the local maxima of a block (strictly above both neighbours) with the companion
// samples at their bins, optionally only the largest few; 0 everywhere else.
#include "twin_bin_classes.h"

static bool peak(float previous, float here, float next) { return (here > previous) & (here > next); }

static constexpr char name[] = "peaks~";

VORLANE_SETUP void peaks_tilde_setup() { vl::ExtremumPicker<name, peak>::setup(); }
