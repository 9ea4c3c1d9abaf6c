// paifft~: the inverse end of a spectral chain. A real block (bins 0 ... N/2) and an imaginary
// block (bins 1 ... N/2-1; the other samples of both are ignored) go through the host's inverse
// real FFT; the result is rotated by the first sample of the rotation inlet in the same direction
// as pafft~ rotates (so -R undoes a forward R), multiplied by an optional window array (used only
// when its length is N) and by 1/N. Blocks below 4 points or not a power of two are refused.
#include "framing.h"
#include "pdclass.h"

struct t_paifft {
    t_object obj;
    t_float main_float;
    t_float imag_scalar;
    t_float rotation;
    vl::TransformBuffer transform;
    vl::ArrayBinding binding;
    t_float scale;
};

static t_class *paifft_class;
static const char *const name = "paifft~";

static void *paifft_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_paifft *>(pd_new(paifft_class));
    signalinlet_new(&x->obj, x->imag_scalar);
    signalinlet_new(&x->obj, x->rotation);
    outlet_new(&x->obj, &s_signal);
    vl::take_window_argument(x, name, argc, argv, x->binding);
    return x;
}

static void paifft_free(t_paifft *x) {
    x->transform.release();
    x->binding.release();
}

// Words: real input, imaginary input, rotation, output, N, instance. The rotation is read first:
// the host may give its memory to the output.
static t_int *paifft_perform(t_int *w) {
    auto *x = reinterpret_cast<t_paifft *>(w[6]);
    const int n = static_cast<int>(w[5]);
    const int64_t rotation = vl::rotation_places(*reinterpret_cast<const t_sample *>(w[3]), n);
    vl::inverse_block(reinterpret_cast<const t_sample *>(w[1]), reinterpret_cast<const t_sample *>(w[2]), rotation,
                      vl::window_words(x->binding, n), x->scale, x->transform.work.data,
                      reinterpret_cast<t_sample *>(w[4]), n);
    return w + 7;
}

static void paifft_dsp(t_paifft *x, t_signal **sp) {
    const int n = sp[0]->s_n;
    if (!x->transform.prepare(n, x, "paifft", name)) return;
    x->scale = static_cast<t_float>(1.0 / n);
    x->binding.bind(x, name);
    dsp_add(paifft_perform, 6, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, (t_int)n, x);
}

static void paifft_set(t_paifft *x, t_symbol *s) {
    x->binding.array_name = s;
    x->binding.bind(x, name);
}

VORLANE_SETUP void paifft_tilde_setup() {
    paifft_class = vl::signal_class<t_paifft>(name, paifft_new, paifft_dsp, A_GIMME, paifft_free);
    vl::add_method(paifft_class, "set", paifft_set, A_SYMBOL);
}
