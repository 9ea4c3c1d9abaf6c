// Twin bin classes that differ only in one comparison: the extreme of a block with its bin
// (binmax~, binmin~) and the picking of local extremes (peaks~, valleys~). A unit supplies the
// comparison, these templates make it a class. Every input sample is read before an output is
// written, so the host may hand an input's memory to an output.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "sorted_pairs.h"

namespace vl {

// The extreme of a block and its bin: the most Better sample, counted from `start` (so NaN never
// wins), at the first bin that holds it. Every sample of the three outputs holds that value, the
// companion sample at its bin and the bin number. When no sample is Better than `start` (all NaN,
// or all at the far end of the range) the outputs hold `start`, the companion at bin 0 and 0.
// Keyed by the class name as well as the comparison.
template <const char *Name, bool (*Better)(float, float)>
struct BinExtreme {
    struct Object {
        t_object obj;
        t_float main_float;
        t_float companion_float;
    };
    static inline t_class *signal_form;
    static inline float start;

    static void *create() {
        auto *x = reinterpret_cast<Object *>(pd_new(signal_form));
        signalinlet_new(&x->obj, x->companion_float);
        for (int i = 0; i < 3; ++i) outlet_new(&x->obj, &s_signal);
        return x;
    }
    static t_int *perform(t_int *w) {
        auto *in = reinterpret_cast<const t_sample *>(w[1]);
        auto *companion_in = reinterpret_cast<const t_sample *>(w[2]);
        auto *value_out = reinterpret_cast<t_sample *>(w[3]);
        auto *companion_out = reinterpret_cast<t_sample *>(w[4]);
        auto *index_out = reinterpret_cast<t_sample *>(w[5]);
        auto n = static_cast<size_t>(w[6]);
        // The extreme value first, in independent lanes the compiler can keep in vector registers
        // (a select per sample, so NaN and the comparison behave as in the plain scan); then its
        // first bin, whose own sample is the result (of equal zeros, the first one's sign).
        constexpr size_t lanes = 8;
        float lane[lanes];
        for (float &l : lane) l = start;
        size_t k = 0;
        for (; k + lanes <= n; k += lanes)
            for (size_t j = 0; j < lanes; ++j) lane[j] = Better(in[k + j], lane[j]) ? in[k + j] : lane[j];
        float extreme = start;
        for (float l : lane) extreme = Better(l, extreme) ? l : extreme;
        for (; k < n; ++k) extreme = Better(in[k], extreme) ? in[k] : extreme;
        size_t index = 0;
        if (Better(extreme, start))
            while (!(in[index] == extreme)) ++index;
        const float best = Better(extreme, start) ? in[index] : start, companion = companion_in[index];
        const auto bin = static_cast<t_sample>(index);
        for (size_t k = 0; k < n; ++k) {
            value_out[k] = best;
            companion_out[k] = companion;
            index_out[k] = bin;
        }
        return w + 7;
    }
    static void dsp(Object *, t_signal **sp) {
        dsp_add(perform, 6, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, sp[4]->s_vec,
                (t_int)sp[0]->s_n);
    }
    static void setup(float starting_value) {
        start = starting_value;
        signal_form = signal_class(Name, create, dsp, A_NULL);
    }
};

// x where mask is all ones, +0 where it is 0, bit for bit.
inline float masked(float x, uint32_t mask) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= mask;
    std::memcpy(&x, &bits, sizeof bits);
    return x;
}

// Bins 1 ... N-2 whose sample is Detected against both neighbours keep it (and the companion
// sample there); all others hold 0. With a limit in (0, N], only the floor(limit) largest kept
// values survive, chosen by the index quicksort over all N bins, undetected zeros included, so
// that among equal values the sort's order decides. Keyed by the class name as well as the test.
template <const char *Name, bool (*Detected)(float previous, float here, float next)>
struct ExtremumPicker {
    struct Object {
        t_object obj;
        t_float main_float;
        t_float companion_float;
        BlockBuffer values;
        BlockBuffer companions;
        IndexSort sort;
        t_float limit;
    };
    static inline t_class *signal_form;

    static void *create(t_symbol *, int argc, t_atom *argv) {
        auto *x = reinterpret_cast<Object *>(pd_new(signal_form));
        signalinlet_new(&x->obj, x->companion_float);
        floatinlet_new(&x->obj, &x->limit);
        outlet_new(&x->obj, &s_signal);
        outlet_new(&x->obj, &s_signal);
        if (is_float(argc, argv, 0)) x->limit = atom_getfloat(argv);
        else if (argc) error_invalid_argument_type(x, Name, 1);
        if (argc > 1) post_extra_arguments(Name);
        return x;
    }
    static void destroy(Object *x) {
        x->values.release();
        x->companions.release();
        x->sort.release();
    }
    static t_int *perform(t_int *w) {
        auto *x = reinterpret_cast<Object *>(w[1]);
        auto *in = reinterpret_cast<const t_sample *>(w[2]);
        auto *companion_in = reinterpret_cast<const t_sample *>(w[3]);
        auto *value_out = reinterpret_cast<t_sample *>(w[4]);
        auto *companion_out = reinterpret_cast<t_sample *>(w[5]);
        auto n = static_cast<size_t>(w[6]);
        t_sample *values = x->values.data, *companions = x->companions.data;
        values[0] = companions[0] = 0;
        values[n - 1] = companions[n - 1] = 0;
        // Masks rather than branches: on a real spectrum detection is a coin toss per bin.
        for (size_t k = 1; k + 1 < n; ++k) {
            const uint32_t mask = 0u - static_cast<uint32_t>(Detected(in[k - 1], in[k], in[k + 1]));
            values[k] = masked(in[k], mask);
            companions[k] = masked(companion_in[k], mask);
        }
        const t_float limit = x->limit;
        if (!(limit > 0 && limit <= static_cast<t_float>(n))) {
            std::memcpy(value_out, values, n * sizeof(t_sample));
            std::memcpy(companion_out, companions, n * sizeof(t_sample));
            return w + 7;
        }
        x->sort.sort(values, n);
        // The entries at k >= N - limit (a float) of the ascending order: floor(limit) of them.
        const double m = static_cast<t_float>(static_cast<t_float>(n) - limit);
        size_t first_kept = n;
        while (first_kept > 0 && static_cast<double>(first_kept - 1) >= m) --first_kept;
        std::memset(value_out, 0, n * sizeof(t_sample));
        std::memset(companion_out, 0, n * sizeof(t_sample));
        for (size_t k = first_kept; k < n; ++k) {
            const int32_t bin = x->sort.order[k];
            value_out[bin] = values[bin];
            companion_out[bin] = companions[bin];
        }
        return w + 7;
    }
    static void dsp(Object *x, t_signal **sp) {
        const auto n = static_cast<size_t>(sp[0]->s_n);
        if (!x->values.resize(n, x, Name) || !x->companions.resize(n, x, Name) || !resize_sort(x->sort, n, x, Name))
            return;
        dsp_add(perform, 6, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, (t_int)n);
    }
    static void setup() {
        signal_form = signal_class(Name, create, dsp, A_GIMME, destroy);
    }
};

}  // namespace vl
