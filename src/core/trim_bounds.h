// The two bound inlets of the trimming twins (bintrim~, magtrim~) and their creation arguments.
#pragma once

#include "pdclass.h"

namespace vl {

enum class SurplusChannel { notice, error };

// Signal form (no arguments): two signal inlets carrying 0 and `open_upper` until connected.
// Argument form: two float inlets on `lower` and `upper`, set from the first two arguments; a
// non-float keeps 0 (lower) or `open_upper` (upper) with "name: invalid argument N type", a single
// argument leaves `upper` at 0, and more than two give "name: extra arguments ignored" on
// `surplus`.
void trim_bound_inlets(t_object *owner, const char *name, int argc, const t_atom *argv, t_float *lower,
                       t_float *upper, t_float open_upper, SurplusChannel surplus);

}  // namespace vl
