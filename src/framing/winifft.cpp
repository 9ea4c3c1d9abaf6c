// winifft~: paifft~ without the rotation. A real block (bins 0 ... N/2) and an imaginary block
// (bins 1 ... N/2-1; the other samples of both are ignored) go through the host's inverse real
// FFT; the result is multiplied by an optional window array (used only when its length is N) and
// by 1/N. Blocks below 4 points or not a power of two are refused at "dsp".
#include "framing.h"
#include "pdclass.h"

struct t_winifft {
    t_object obj;
    t_float main_float;
    t_float imag_scalar;
    vl::TransformBuffer transform;
    vl::ArrayBinding binding;
    t_float scale;
};

static t_class *winifft_class;
static const char *const name = "winifft~";

static void *winifft_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_winifft *>(pd_new(winifft_class));
    signalinlet_new(&x->obj, x->imag_scalar);
    outlet_new(&x->obj, &s_signal);
    vl::take_window_argument(x, name, argc, argv, x->binding);
    return x;
}

static void winifft_free(t_winifft *x) {
    x->transform.release();
    x->binding.release();
}

// Words: real input, imaginary input, output, N, instance.
static t_int *winifft_perform(t_int *w) {
    auto *x = reinterpret_cast<t_winifft *>(w[5]);
    const int n = static_cast<int>(w[4]);
    vl::inverse_block(reinterpret_cast<const t_sample *>(w[1]), reinterpret_cast<const t_sample *>(w[2]), 0,
                      vl::window_words(x->binding, n), x->scale, x->transform.work.data,
                      reinterpret_cast<t_sample *>(w[3]), n);
    return w + 6;
}

static void winifft_dsp(t_winifft *x, t_signal **sp) {
    const int n = sp[0]->s_n;
    if (!x->transform.prepare(n, x, "winifft", name)) return;
    x->scale = static_cast<t_float>(1.0 / n);
    x->binding.bind(x, name);
    dsp_add(winifft_perform, 5, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, (t_int)n, x);
}

static void winifft_set(t_winifft *x, t_symbol *s) {
    x->binding.array_name = s;
    x->binding.bind(x, name);
}

VORLANE_SETUP void winifft_tilde_setup() {
    winifft_class = vl::signal_class<t_winifft>(name, winifft_new, winifft_dsp, A_GIMME, winifft_free);
    vl::add_method(winifft_class, "set", winifft_set, A_SYMBOL);
}
