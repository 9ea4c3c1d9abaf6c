// binsort~: the bins of a block in ascending (or descending) order of their samples, with the
// companion samples carried along and the bin each entry came from. Equal samples come in the
// order of the index quicksort; descending is its exact reverse.
#include <cstring>

#include "sorted_pairs.h"

struct t_binsort {
    t_object obj;
    t_float main_float;
    t_float companion_float;
    vl::SortedPairs sorted;
    int64_t descending;
};

static t_class *binsort_class;
static const char *const name = "binsort~";

static void *binsort_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_binsort *>(pd_new(binsort_class));
    signalinlet_new(&x->obj, x->companion_float);
    for (int i = 0; i < 3; ++i) outlet_new(&x->obj, &s_signal);
    if (vl::is_symbol(argc, argv, 0)) {
        const char *word = argv[0].a_w.w_symbol->s_name;
        if (!std::strcmp(word, "descending")) x->descending = 1;
        else if (std::strcmp(word, "ascending")) vl::error_unknown_argument(x, name);
    } else if (argc) {
        vl::error_invalid_type(x, name);
    }
    if (argc > 1) vl::error_extra_arguments(x, name);
    return x;
}

static void binsort_free(t_binsort *x) { x->sorted.release(); }

// The inputs are sorted and gathered before any output is written: the host may give an input's
// memory to an output.
static t_int *binsort_perform(t_int *w) {
    auto *x = reinterpret_cast<t_binsort *>(w[1]);
    auto *in = reinterpret_cast<const t_sample *>(w[2]);
    auto *companion_in = reinterpret_cast<const t_sample *>(w[3]);
    auto *value_out = reinterpret_cast<t_sample *>(w[4]);
    auto *companion_out = reinterpret_cast<t_sample *>(w[5]);
    auto *bin_out = reinterpret_cast<t_sample *>(w[6]);
    auto n = static_cast<size_t>(w[7]);
    x->sorted.gather(in, companion_in, n);
    const t_sample *values = x->sorted.values.data, *companions = x->sorted.companions.data;
    const int32_t *order = x->sorted.sort.order;
    if (x->descending) {
        for (size_t k = 0, from = n - 1; k < n; ++k, --from) {
            value_out[k] = values[from];
            companion_out[k] = companions[from];
            bin_out[k] = static_cast<t_sample>(order[from]);
        }
    } else {
        for (size_t k = 0; k < n; ++k) {
            value_out[k] = values[k];
            companion_out[k] = companions[k];
            bin_out[k] = static_cast<t_sample>(order[k]);
        }
    }
    return w + 8;
}

static void binsort_dsp(t_binsort *x, t_signal **sp) {
    const auto n = static_cast<size_t>(sp[0]->s_n);
    if (!x->sorted.resize(n, x, name)) return;
    dsp_add(binsort_perform, 7, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec,
            sp[4]->s_vec, (t_int)n);
}

static void binsort_ascending(t_binsort *x) { x->descending = 0; }
static void binsort_descending(t_binsort *x) { x->descending = 1; }

VORLANE_SETUP void binsort_tilde_setup() {
    binsort_class = vl::signal_class<t_binsort>(name, binsort_new, binsort_dsp, A_GIMME, binsort_free);
    vl::add_method(binsort_class, "ascending", binsort_ascending);
    vl::add_method(binsort_class, "descending", binsort_descending);
}
