// binmonitor~: reports one bin of each block as a float, once a block, and its last report on
// bang. The bin is the whole part of the right inlet's first sample (signal form) or of the
// float inlet (argument form, made by any creation argument), clipped into the block; NaN
// reads bin 0.
// Reports leave through a zero-delay clock, at the same logical time, in order and before the
// next block: sent from inside the DSP tick, a receiver that stops or rebuilds DSP would free the
// chain the host is still running.
#include <algorithm>
#include <cmath>

#include "pdclass.h"

struct t_binmonitor {
    t_object obj;
    t_float main_float;
    t_float bin_index;
    t_float last_value;
    vl::DeferredOutlet out;
};

static t_class *binmonitor_class, *binmonitor_arg_class;
static const char *const name = "binmonitor~";

// Samples of the host's top-level tick; a context's sample rate tells how many of its own
// samples run per top-level tick.
static constexpr double host_tick_samples = 64;

static void *binmonitor_new(t_symbol *, int argc, t_atom *argv) {
    if (argc > 1) vl::post_extra_arguments(name);
    auto *x = reinterpret_cast<t_binmonitor *>(pd_new(argc ? binmonitor_arg_class : binmonitor_class));
    if (argc) {
        floatinlet_new(&x->obj, &x->bin_index);
        x->bin_index = atom_getfloatarg(0, argc, argv);
    } else {
        signalinlet_new(&x->obj, x->bin_index);
    }
    x->out.create(&x->obj, &s_float);
    return x;
}

static void binmonitor_free(t_binmonitor *x) { x->out.destroy(); }

// Truncation toward zero, clipped into 0 ... n-1, decided on the float so that no value meets
// an out-of-range conversion: below 1 (NaN included) is bin 0, n-1 and above the last bin.
static size_t binmonitor_bin(t_float index, size_t n) {
    if (!(index >= 1)) return 0;
    if (static_cast<double>(index) >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<size_t>(index);
}

// Words: the object, input, bin index source (a signal's first sample or the float field), N.
static t_int *binmonitor_perform(t_int *w) {
    auto *x = reinterpret_cast<t_binmonitor *>(w[1]);
    auto *in = reinterpret_cast<const t_sample *>(w[2]);
    const t_float index = *reinterpret_cast<const t_sample *>(w[3]);
    const auto n = static_cast<size_t>(w[4]);
    x->last_value = in[binmonitor_bin(index, n)];
    x->out.queue_float(x->last_value);
    return w + 5;
}

// Reports wait for the next clock run, which comes before every top-level tick: one per block,
// so the blocks this context runs in one such tick bound what can be pending.
static void binmonitor_add(t_binmonitor *x, t_signal *in, t_sample *index_source) {
    const double per_tick = std::ceil(host_tick_samples * in->s_sr / sys_getsr());
    const double blocks = std::ceil(per_tick / in->s_n);
    if (!x->out.reserve(std::max<size_t>(1, static_cast<size_t>(blocks)), x, name)) return;
    dsp_add(binmonitor_perform, 4, x, in->s_vec, index_source, (t_int)in->s_n);
}

static void binmonitor_dsp(t_binmonitor *x, t_signal **sp) { binmonitor_add(x, sp[0], sp[1]->s_vec); }
static void binmonitor_arg_dsp(t_binmonitor *x, t_signal **sp) { binmonitor_add(x, sp[0], &x->bin_index); }

// Both forms keep the last report, so both answer bang; pending reports go out first, so that a
// bang never overtakes them.
static void binmonitor_bang(t_binmonitor *x) {
    x->out.flush();
    outlet_float(x->out.outlet, x->last_value);
}

VORLANE_SETUP void binmonitor_tilde_setup() {
    binmonitor_class = vl::signal_class<t_binmonitor>(name, binmonitor_new, binmonitor_dsp, A_GIMME, binmonitor_free);
    binmonitor_arg_class = vl::arg_twin_class<t_binmonitor>(name, binmonitor_arg_dsp, binmonitor_free);
    class_addbang(binmonitor_class, vl::method(binmonitor_bang));
    class_addbang(binmonitor_arg_class, vl::method(binmonitor_bang));
}
