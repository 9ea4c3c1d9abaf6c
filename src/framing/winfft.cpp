// winfft~: pafft~ without the rotation. Each block of N samples is multiplied by an optional
// window array (used only when its length is N), transformed by the host's real FFT and sent out
// as a real block (bins 0 ... N/2, zeros above) and an imaginary block (bins 1 ... N/2-1, zeros
// elsewhere). Blocks below 4 points or not a power of two are refused at "dsp".
#include "framing.h"
#include "pdclass.h"

struct t_winfft {
    t_object obj;
    t_float main_float;
    vl::TransformBuffer transform;
    vl::ArrayBinding binding;
};

static t_class *winfft_class;
static const char *const name = "winfft~";

static void *winfft_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_winfft *>(pd_new(winfft_class));
    outlet_new(&x->obj, &s_signal);
    outlet_new(&x->obj, &s_signal);
    vl::take_window_argument(x, name, argc, argv, x->binding);
    return x;
}

static void winfft_free(t_winfft *x) {
    x->transform.release();
    x->binding.release();
}

// Words: input, real output, imaginary output, N, instance.
static t_int *winfft_perform(t_int *w) {
    auto *x = reinterpret_cast<t_winfft *>(w[5]);
    const int n = static_cast<int>(w[4]);
    vl::forward_block(reinterpret_cast<const t_sample *>(w[1]), vl::window_words(x->binding, n), 0,
                      x->transform.work.data, reinterpret_cast<t_sample *>(w[2]), reinterpret_cast<t_sample *>(w[3]),
                      n);
    return w + 6;
}

static void winfft_dsp(t_winfft *x, t_signal **sp) {
    const int n = sp[0]->s_n;
    if (!x->transform.prepare(n, x, "winfft", name)) return;
    x->binding.bind(x, name);
    dsp_add(winfft_perform, 5, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, (t_int)n, x);
}

static void winfft_set(t_winfft *x, t_symbol *s) {
    x->binding.array_name = s;
    x->binding.bind(x, name);
}

VORLANE_SETUP void winfft_tilde_setup() {
    winfft_class = vl::signal_class<t_winfft>(name, winfft_new, winfft_dsp, A_GIMME, winfft_free);
    vl::add_method(winfft_class, "set", winfft_set, A_SYMBOL);
}
