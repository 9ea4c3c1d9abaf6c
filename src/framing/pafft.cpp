// pafft~: the forward end of a spectral chain. Each block of N samples is multiplied by an
// optional window array (used only when its length is N), rotated circularly by the first sample
// of the rotation inlet (as rotate~ rotates), transformed by the host's real FFT, and sent out as
// a real block (bins 0 ... N/2, zeros above) and an imaginary block (bins 1 ... N/2-1, zeros
// elsewhere). Blocks below 4 points or not a power of two are refused at "dsp".
#include "framing.h"
#include "pdclass.h"

struct t_pafft {
    t_object obj;
    t_float main_float;
    t_float rotation;
    vl::TransformBuffer transform;
    vl::ArrayBinding binding;
};

static t_class *pafft_class;
static const char *const name = "pafft~";

static void *pafft_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_pafft *>(pd_new(pafft_class));
    signalinlet_new(&x->obj, x->rotation);
    outlet_new(&x->obj, &s_signal);
    outlet_new(&x->obj, &s_signal);
    vl::take_window_argument(x, name, argc, argv, x->binding);
    return x;
}

static void pafft_free(t_pafft *x) {
    x->transform.release();
    x->binding.release();
}

// Words: input, rotation, real output, imaginary output, N, instance. The rotation is read first:
// the host may give its memory to an output.
static t_int *pafft_perform(t_int *w) {
    auto *x = reinterpret_cast<t_pafft *>(w[6]);
    const int n = static_cast<int>(w[5]);
    const int64_t rotation = vl::rotation_places(*reinterpret_cast<const t_sample *>(w[2]), n);
    vl::forward_block(reinterpret_cast<const t_sample *>(w[1]), vl::window_words(x->binding, n), rotation,
                      x->transform.work.data, reinterpret_cast<t_sample *>(w[3]), reinterpret_cast<t_sample *>(w[4]),
                      n);
    return w + 7;
}

static void pafft_dsp(t_pafft *x, t_signal **sp) {
    const int n = sp[0]->s_n;
    if (!x->transform.prepare(n, x, "pafft", name)) return;
    x->binding.bind(x, name);
    dsp_add(pafft_perform, 6, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, (t_int)n, x);
}

static void pafft_set(t_pafft *x, t_symbol *s) {
    x->binding.array_name = s;
    x->binding.bind(x, name);
}

VORLANE_SETUP void pafft_tilde_setup() {
    pafft_class = vl::signal_class<t_pafft>(name, pafft_new, pafft_dsp, A_GIMME, pafft_free);
    vl::add_method(pafft_class, "set", pafft_set, A_SYMBOL);
}
