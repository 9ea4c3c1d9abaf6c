// bintrim~: keeps the bins of a block, and of its companion block, whose numbers lie between two
// bounds (both included, either order), and zeroes the rest. Without creation arguments the
// bounds are the first samples of two signals; with them they are floats.
#include <cmath>
#include <cstring>

#include "pdclass.h"
#include "trim_bounds.h"

struct t_bintrim {
    t_object obj;
    t_float main_float;
    t_float companion_float;
    t_float lower_bound;
    t_float upper_bound;
    vl::BlockBuffer input_copy;
    vl::BlockBuffer companion_copy;
};

static t_class *bintrim_class, *bintrim_arg_class;
static const char *const name = "bintrim~";

// Past the last bin of any block: an unconnected upper bound keeps everything above the lower.
static constexpr t_float open_upper_bound = 65536;

static void *bintrim_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_bintrim *>(pd_new(argc ? bintrim_arg_class : bintrim_class));
    signalinlet_new(&x->obj, x->companion_float);
    vl::trim_bound_inlets(&x->obj, name, argc, argv, &x->lower_bound, &x->upper_bound, open_upper_bound,
                          vl::SurplusChannel::notice);
    outlet_new(&x->obj, &s_signal);
    outlet_new(&x->obj, &s_signal);
    return x;
}

static void bintrim_free(t_bintrim *x) {
    x->input_copy.release();
    x->companion_copy.release();
}

// The bound's bin, truncated toward zero and clipped to the block. Clipping comes first, so
// infinities and huge bounds clip like any other; NaN is bin 0.
static size_t bound_bin(t_float bound, size_t n) {
    const auto last = static_cast<t_float>(n - 1);
    if (!(bound > 0)) return 0;
    if (bound >= last) return n - 1;
    return static_cast<size_t>(bound);
}

// Both inputs are copied before the outputs are cleared: the host may give either output the
// memory of either input.
static void bintrim_trim(t_bintrim *x, const t_sample *in, const t_sample *companion, t_float lower,
                         t_float upper, t_sample *out, t_sample *out_companion, size_t n) {
    size_t a = bound_bin(lower, n), b = bound_bin(upper, n);
    if (a > b) std::swap(a, b);
    const size_t kept = (b - a + 1) * sizeof(t_sample);
    std::memcpy(x->input_copy.data, in + a, kept);
    std::memcpy(x->companion_copy.data, companion + a, kept);
    std::memset(out, 0, n * sizeof(t_sample));
    std::memset(out_companion, 0, n * sizeof(t_sample));
    std::memcpy(out + a, x->input_copy.data, kept);
    std::memcpy(out_companion + a, x->companion_copy.data, kept);
}

// Words: the object, input, companion, lower, upper, the two outputs, N.
static t_int *bintrim_perform(t_int *w) {
    auto *x = reinterpret_cast<t_bintrim *>(w[1]);
    const t_float lower = *reinterpret_cast<const t_sample *>(w[4]);
    const t_float upper = *reinterpret_cast<const t_sample *>(w[5]);
    bintrim_trim(x, reinterpret_cast<const t_sample *>(w[2]), reinterpret_cast<const t_sample *>(w[3]), lower,
                 upper, reinterpret_cast<t_sample *>(w[6]), reinterpret_cast<t_sample *>(w[7]),
                 static_cast<size_t>(w[8]));
    return w + 9;
}

static bool bintrim_resize(t_bintrim *x, int n) {
    return x->input_copy.resize(static_cast<size_t>(n), x, name) &&
           x->companion_copy.resize(static_cast<size_t>(n), x, name);
}

static void bintrim_dsp(t_bintrim *x, t_signal **sp) {
    if (!bintrim_resize(x, sp[0]->s_n)) return;
    dsp_add(bintrim_perform, 8, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, sp[4]->s_vec,
            sp[5]->s_vec, (t_int)sp[0]->s_n);
}

// The bounds are the fields, read each block.
static void bintrim_arg_dsp(t_bintrim *x, t_signal **sp) {
    if (!bintrim_resize(x, sp[0]->s_n)) return;
    dsp_add(bintrim_perform, 8, x, sp[0]->s_vec, sp[1]->s_vec, &x->lower_bound, &x->upper_bound, sp[2]->s_vec,
            sp[3]->s_vec, (t_int)sp[0]->s_n);
}

VORLANE_SETUP void bintrim_tilde_setup() {
    bintrim_class = vl::signal_class<t_bintrim>(name, bintrim_new, bintrim_dsp, A_GIMME, bintrim_free);
    bintrim_arg_class = vl::arg_twin_class<t_bintrim>(name, bintrim_arg_dsp, bintrim_free);
}
