// harmprod~: the harmonic product spectrum of a magnitude block: the block times its copies
// compressed by 2, 3, ... up to a settable number of harmonics. Bin 0 is the input's bin 0.
#include <cstring>

#include "harmonics.h"
#include "pdclass.h"
#include "settings.h"

struct t_harmprod {
    t_object obj;
    t_float main_float;
    vl::BlockBuffer product;
    vl::BlockBuffer compressed;
    int64_t harmonics;
};

static t_class *harmprod_class;
static const char *const name = "harmprod~";

// Below 2 (or NaN) is 2; counts beyond any block size change nothing (see the perform routine).
static void harmprod_set(t_harmprod *x, t_floatarg f) { x->harmonics = vl::whole_setting(f, 2, vl::unlimited_count); }

static void *harmprod_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_harmprod *>(pd_new(harmprod_class));
    outlet_new(&x->obj, &s_signal);
    x->harmonics = 4;
    if (vl::is_float(argc, argv, 0)) harmprod_set(x, argv[0].a_w.w_float);
    else if (argc) vl::error_invalid_type(x, name);
    if (argc > 1) vl::error_extra_arguments(x, name);
    return x;
}

static void harmprod_free(t_harmprod *x) {
    x->product.release();
    x->compressed.release();
}

// Once a compression puts every bin into bin 0, the copy is 0 in bins 1 ... N-1: that pass turns
// the product there into zeros (or NaN), which every later pass leaves as it is. The loop stops
// after it, so even a huge count costs about N passes.
// Words: input, output, N, the object. The input is read in full before the output is written.
static t_int *harmprod_perform(t_int *w) {
    const auto *in = reinterpret_cast<const t_sample *>(w[1]);
    auto *out = reinterpret_cast<t_sample *>(w[2]);
    const auto n = static_cast<size_t>(w[3]);
    auto *x = reinterpret_cast<t_harmprod *>(w[4]);
    t_sample *product = x->product.data, *compressed = x->compressed.data;
    std::memcpy(product, in, n * sizeof(t_sample));
    for (int64_t h = 2; h <= x->harmonics; ++h) {
        vl::compress_by_harmonic(in, compressed, n, h);
        for (size_t k = 1; k < n; ++k) product[k] *= compressed[k];
        if (vl::compresses_into_bin_zero(n, h)) break;
    }
    std::memcpy(out, product, n * sizeof(t_sample));
    return w + 5;
}

static void harmprod_dsp(t_harmprod *x, t_signal **sp) {
    const auto n = static_cast<size_t>(sp[0]->s_n);
    if (!x->product.resize(n, x, name) || !x->compressed.resize(n, x, name)) return;
    dsp_add(harmprod_perform, 4, sp[0]->s_vec, sp[1]->s_vec, (t_int)n, x);
}

VORLANE_SETUP void harmprod_tilde_setup() {
    harmprod_class = vl::signal_class<t_harmprod>(name, harmprod_new, harmprod_dsp, A_GIMME, harmprod_free);
    vl::add_method(harmprod_class, "set", harmprod_set, A_FLOAT);
}
