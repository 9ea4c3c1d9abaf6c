// scale~: maps a signal linearly from one range onto another, without clipping. Without creation
// arguments the four bounds are signals; with them they are constants, set by the arguments and
// by four float inlets.
#include "pdclass.h"

struct t_scale {
    t_object obj;
    t_float main_float;
    t_float in_low, in_high, out_low, out_high;
};

static t_class *scale_class, *scale_arg_class;
static constexpr char name[] = "scale~";

// Equal input bounds divide by zero, which gives infinities or NaN and is left so.
static float scale_map(float x, float in_low, float in_high, float out_low, float out_high) {
    return ((x - in_low) / (in_high - in_low)) * (out_high - out_low) + out_low;
}

static void *scale_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_scale *>(pd_new(argc ? scale_arg_class : scale_class));
    t_float *bounds[] = {&x->in_low, &x->in_high, &x->out_low, &x->out_high};
    if (!argc) {
        for (t_float *bound : bounds) signalinlet_new(&x->obj, *bound);
    } else {
        x->in_high = x->out_high = 1;
        for (int i = 0; i < 4; ++i) {
            floatinlet_new(&x->obj, bounds[i]);
            if (vl::is_float(argc, argv, i)) *bounds[i] = argv[i].a_w.w_float;
            else if (i < argc) vl::error_invalid_argument_type(x, name, i + 1);
        }
        if (argc > 4) vl::error_extra_arguments(x, name);
    }
    outlet_new(&x->obj, &s_signal);
    return x;
}

static t_int *scale_perform(t_int *w) {
    auto *in = reinterpret_cast<const t_sample *>(w[1]);
    auto *in_low = reinterpret_cast<const t_sample *>(w[2]);
    auto *in_high = reinterpret_cast<const t_sample *>(w[3]);
    auto *out_low = reinterpret_cast<const t_sample *>(w[4]);
    auto *out_high = reinterpret_cast<const t_sample *>(w[5]);
    auto *out = reinterpret_cast<t_sample *>(w[6]);
    auto n = static_cast<size_t>(w[7]);
    // All five operands are read before the write: the output may be any of their buffers.
    for (size_t k = 0; k < n; ++k) out[k] = scale_map(in[k], in_low[k], in_high[k], out_low[k], out_high[k]);
    return w + 8;
}

static void scale_dsp(t_scale *, t_signal **sp) {
    dsp_add(scale_perform, 7, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, sp[4]->s_vec,
            sp[5]->s_vec, (t_int)sp[0]->s_n);
}

static t_int *scale_arg_perform(t_int *w) {
    auto *in = reinterpret_cast<const t_sample *>(w[1]);
    auto *out = reinterpret_cast<t_sample *>(w[2]);
    auto n = static_cast<size_t>(w[3]);
    const auto *x = reinterpret_cast<const t_scale *>(w[4]);
    const t_float in_low = x->in_low, in_high = x->in_high, out_low = x->out_low, out_high = x->out_high;
    for (size_t k = 0; k < n; ++k) out[k] = scale_map(in[k], in_low, in_high, out_low, out_high);
    return w + 5;
}

static void scale_arg_dsp(t_scale *x, t_signal **sp) {
    dsp_add(scale_arg_perform, 4, sp[0]->s_vec, sp[1]->s_vec, (t_int)sp[0]->s_n, x);
}

VORLANE_SETUP void scale_tilde_setup() {
    scale_class = vl::signal_class<t_scale>(name, scale_new, scale_dsp, A_GIMME);
    scale_arg_class = vl::arg_twin_class<t_scale>(name, scale_arg_dsp);
}
