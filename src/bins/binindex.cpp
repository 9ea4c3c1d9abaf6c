// binindex~: outputs the bin numbers 0, 1, ..., N-1 every block; its input only places it in a
// DSP context and is never read.
#include <cstdint>

#include "pdclass.h"

struct t_binindex {
    t_object obj;
    t_float main_float;
};

static t_class *binindex_class;

static void *binindex_new() {
    auto *x = reinterpret_cast<t_binindex *>(pd_new(binindex_class));
    outlet_new(&x->obj, &s_signal);
    return x;
}

static t_int *binindex_perform(t_int *w) {
    auto *out = reinterpret_cast<t_sample *>(w[1]);
    // A signed 32-bit count converts to float in one vector instruction; blocks stay far below 2^31.
    auto n = static_cast<int32_t>(w[2]);
    for (int32_t k = 0; k < n; ++k) out[k] = static_cast<t_sample>(k);
    return w + 3;
}

static void binindex_dsp(t_binindex *, t_signal **sp) {
    dsp_add(binindex_perform, 2, sp[1]->s_vec, (t_int)sp[0]->s_n);
}

VORLANE_SETUP void binindex_tilde_setup() {
    binindex_class = vl::signal_class<t_binindex>("binindex~", binindex_new, binindex_dsp, A_NULL);
}
