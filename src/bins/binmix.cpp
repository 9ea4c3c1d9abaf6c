// binmix~: merges the bins that hold exactly equal samples. Of each group one bin keeps its
// sample, the one with the largest companion (the first in the index quicksort's order on a
// tie), and receives the sum of the group's companions, added in that order; the others become
// 0 in both outputs. NaN equals nothing and stays alone.
#include "sorted_pairs.h"

struct t_binmix {
    t_object obj;
    t_float main_float;
    t_float companion_float;
    vl::SortedPairs sorted;
};

static t_class *binmix_class;
static const char *const name = "binmix~";

static void *binmix_new(t_symbol *, int, t_atom *) {
    auto *x = reinterpret_cast<t_binmix *>(pd_new(binmix_class));
    signalinlet_new(&x->obj, x->companion_float);
    outlet_new(&x->obj, &s_signal);
    outlet_new(&x->obj, &s_signal);
    return x;
}

static void binmix_free(t_binmix *x) { x->sorted.release(); }

// Merges the runs of the sorted sequence in place. A run ends at the last entry by the count,
// not by a sentinel value, which a sample could equal.
static void binmix_merge(t_sample *values, t_sample *companions, size_t n) {
    for (size_t i = 0; i + 1 < n;) {
        if (!(values[i] == values[i + 1])) {
            ++i;
            continue;
        }
        size_t last = i + 1;
        while (last + 1 < n && values[last] == values[last + 1]) ++last;
        t_sample sum = companions[i];
        size_t keeper = i;
        for (size_t r = i + 1; r <= last; ++r) {
            sum += companions[r];
            if (companions[r] > companions[keeper]) keeper = r;
        }
        for (size_t r = i; r <= last; ++r)
            if (r != keeper) values[r] = companions[r] = 0;
        companions[keeper] = sum;
        i = last + 1;
    }
}

// The inputs are sorted and gathered before any output is written: the host may give an input's
// memory to an output.
static t_int *binmix_perform(t_int *w) {
    auto *x = reinterpret_cast<t_binmix *>(w[1]);
    auto *in = reinterpret_cast<const t_sample *>(w[2]);
    auto *companion_in = reinterpret_cast<const t_sample *>(w[3]);
    auto *value_out = reinterpret_cast<t_sample *>(w[4]);
    auto *companion_out = reinterpret_cast<t_sample *>(w[5]);
    auto n = static_cast<size_t>(w[6]);
    x->sorted.gather(in, companion_in, n);
    t_sample *values = x->sorted.values.data, *companions = x->sorted.companions.data;
    const int32_t *order = x->sorted.sort.order;
    binmix_merge(values, companions, n);
    for (size_t k = 0; k < n; ++k) {
        value_out[order[k]] = values[k];
        companion_out[order[k]] = companions[k];
    }
    return w + 7;
}

static void binmix_dsp(t_binmix *x, t_signal **sp) {
    const auto n = static_cast<size_t>(sp[0]->s_n);
    if (!x->sorted.resize(n, x, name)) return;
    dsp_add(binmix_perform, 6, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, (t_int)n);
}

VORLANE_SETUP void binmix_tilde_setup() {
    // Creation arguments are accepted and ignored.
    binmix_class = vl::signal_class<t_binmix>(name, binmix_new, binmix_dsp, A_GIMME, binmix_free);
}
