/*
 * Builds the bound inlets in one of two forms, chosen once by the argument count; the float form
 * gives the host pointers into the owner's own fields, so these must live as long as the owner.
 */
#include "trim_bounds.h"

namespace vl {

void trim_bound_inlets(t_object *owner, const char *name, int argc, const t_atom *argv, t_float *lower,
                       t_float *upper, t_float open_upper, SurplusChannel surplus) {
    if (!argc) {
        signalinlet_new(owner, 0);
        signalinlet_new(owner, open_upper);
        return;
    }
    floatinlet_new(owner, lower);
    floatinlet_new(owner, upper);
    if (is_float(argc, argv, 0)) *lower = argv[0].a_w.w_float;
    else error_invalid_argument_type(owner, name, 1);
    if (argc > 1) {
        // Arguments "3 foo" set lower to 3 and upper to open_upper, and the error names argument
        // 2.
        if (is_float(argc, argv, 1)) {
            *upper = argv[1].a_w.w_float;
        } else {
            *upper = open_upper;
            error_invalid_argument_type(owner, name, 2);
        }
    }
    if (argc > 2) {
        if (surplus == SurplusChannel::error) error_extra_arguments(owner, name);
        else post_extra_arguments(name);
    }
}

}  // namespace vl
