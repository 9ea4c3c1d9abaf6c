// magtrim~: keeps the bins of a block whose value (a magnitude) lies between two bounds, both
// included, with the companion block's samples at those bins, and zeroes the rest. Without
// creation arguments the bounds are the first samples of two signals; with them they are floats.
#include <algorithm>
#include <cfloat>
#include <cstring>

#include "pdclass.h"
#include "trim_bounds.h"

struct t_magtrim {
    t_object obj;
    t_float main_float;
    t_float companion_float;
    t_float lower_bound;
    t_float upper_bound;
};

static t_class *magtrim_class, *magtrim_arg_class;
static const char *const name = "magtrim~";

static void *magtrim_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_magtrim *>(pd_new(argc ? magtrim_arg_class : magtrim_class));
    signalinlet_new(&x->obj, x->companion_float);
    vl::trim_bound_inlets(&x->obj, name, argc, argv, &x->lower_bound, &x->upper_bound, FLT_MAX,
                          vl::SurplusChannel::error);
    outlet_new(&x->obj, &s_signal);
    outlet_new(&x->obj, &s_signal);
    return x;
}

// Negative bounds count as 0, and a lower bound above the upper one as the upper one, so the
// range is never empty unless a bound is NaN, which no magnitude passes.
// The host may give either output the memory of either input, so the inputs are taken a chunk at
// a time into local copies before the chunk's outputs are written. No pointer is declared
// restrict: an output may be an input's memory.
static void magtrim_trim(const t_sample *in, const t_sample *companion, t_float lower, t_float upper,
                         t_sample *out, t_sample *out_companion, size_t n) {
    const t_float high = upper < 0 ? 0 : upper;
    t_float low = lower < 0 ? 0 : lower;
    if (low > high) low = high;
    constexpr size_t chunk = 64;
    for (size_t start = 0; start < n; start += chunk) {
        const size_t count = std::min(chunk, n - start);
        t_sample m[chunk], c[chunk];
        std::memcpy(m, in + start, count * sizeof(t_sample));
        std::memcpy(c, companion + start, count * sizeof(t_sample));
        for (size_t k = 0; k < count; ++k) {
            const bool kept = (low <= m[k]) & (m[k] <= high);
            out[start + k] = kept ? m[k] : 0;
            out_companion[start + k] = kept ? c[k] : 0;
        }
    }
}

// Words: input, companion, lower, upper, the two outputs, N.
static t_int *magtrim_perform(t_int *w) {
    magtrim_trim(reinterpret_cast<const t_sample *>(w[1]), reinterpret_cast<const t_sample *>(w[2]),
                 *reinterpret_cast<const t_sample *>(w[3]), *reinterpret_cast<const t_sample *>(w[4]),
                 reinterpret_cast<t_sample *>(w[5]), reinterpret_cast<t_sample *>(w[6]), static_cast<size_t>(w[7]));
    return w + 8;
}

static void magtrim_dsp(t_magtrim *, t_signal **sp) {
    dsp_add(magtrim_perform, 7, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, sp[4]->s_vec, sp[5]->s_vec,
            (t_int)sp[0]->s_n);
}

// The bounds are the fields, read each block.
static void magtrim_arg_dsp(t_magtrim *x, t_signal **sp) {
    dsp_add(magtrim_perform, 7, sp[0]->s_vec, sp[1]->s_vec, &x->lower_bound, &x->upper_bound, sp[2]->s_vec,
            sp[3]->s_vec, (t_int)sp[0]->s_n);
}

VORLANE_SETUP void magtrim_tilde_setup() {
    magtrim_class = vl::signal_class<t_magtrim>(name, magtrim_new, magtrim_dsp, A_GIMME);
    magtrim_arg_class = vl::arg_twin_class<t_magtrim>(name, magtrim_arg_dsp);
}
