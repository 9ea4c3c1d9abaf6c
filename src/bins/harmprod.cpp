// harmprod~: the harmonic product spectrum of a magnitude block: the block times its copies
// compressed by 2, 3, ... up to a settable number of harmonics. Bin 0 is the input's bin 0.
#include <algorithm>
#include <cstring>

#include "harmonics.h"
#include "pdclass.h"
#include "settings.h"

struct t_harmprod {
    t_object obj;
    t_float main_float;
    vl::BlockBuffer product;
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

static void harmprod_free(t_harmprod *x) { x->product.release(); }

// Every compressed bin is a sum of input bins from +0. When the inputs are finite, none is
// negative and their total cannot overflow, every such sum is finite and at least +0: a product
// of +-0 or NaN then never changes again, and +-infinity only turns into NaN (times +0).
static bool sums_stay_finite_and_unsigned(const t_sample *in, size_t n) {
    double total = 0;
    bool unsigned_finite = true;
    for (size_t j = 0; j < n; ++j) {
        unsigned_finite &= !(in[j] < 0) && in[j] - in[j] == 0;
        total += static_cast<double>(in[j]);
    }
    return unsigned_finite && total <= 0x1p125;
}

static bool every_product_settled(const t_sample *product, size_t live) {
    for (size_t k = 1; k < live; ++k) {
        const t_sample p = product[k];
        if (p != 0 && p - p == 0) return false;  // finite and not zero
    }
    return true;
}

// Once a compression puts every bin into bin 0, the copy is +0 in bins 1 ... N-1: that pass
// turns the product there into +-0 (or NaN), which every later pass leaves as it is. The loop
// stops after it, so even a huge count costs at most about N passes; it stops sooner when a
// count that reaches that pass meets inputs whose products have all settled (above): that pass
// would turn each infinity into NaN and leave the rest.
// Words: input, output, N, the object. The input is read in full before the output is written.
static t_int *harmprod_perform(t_int *w) {
    const auto *in = reinterpret_cast<const t_sample *>(w[1]);
    auto *out = reinterpret_cast<t_sample *>(w[2]);
    const auto n = static_cast<size_t>(w[3]);
    auto *x = reinterpret_cast<t_harmprod *>(w[4]);
    t_sample *product = x->product.data;
    std::memcpy(product, in, n * sizeof(t_sample));
    const int64_t into_bin_zero = vl::first_compression_into_bin_zero(n);
    const int64_t last = std::min(x->harmonics, into_bin_zero);
    const bool may_settle = x->harmonics >= into_bin_zero && sums_stay_finite_and_unsigned(in, n);
    size_t live = n;
    int64_t next_check = 8;
    for (int64_t h = 2; h <= last;) {
        const int count = static_cast<int>(std::min<int64_t>(4, last - h + 1));
        live = vl::multiply_by_compressed(in, product, n, h, count, live);
        h += count;
        if (!may_settle || h > last || h < next_check) continue;
        next_check *= 2;
        if (every_product_settled(product, live)) {
            for (size_t k = 1; k < live; ++k) product[k] *= 0.0f;
            break;
        }
    }
    std::memcpy(out, product, n * sizeof(t_sample));
    return w + 5;
}

static void harmprod_dsp(t_harmprod *x, t_signal **sp) {
    const auto n = static_cast<size_t>(sp[0]->s_n);
    if (!x->product.resize(n, x, name)) return;
    dsp_add(harmprod_perform, 4, sp[0]->s_vec, sp[1]->s_vec, (t_int)n, x);
}

VORLANE_SETUP void harmprod_tilde_setup() {
    harmprod_class = vl::signal_class<t_harmprod>(name, harmprod_new, harmprod_dsp, A_GIMME, harmprod_free);
    vl::add_method(harmprod_class, "set", harmprod_set, A_FLOAT);
}
