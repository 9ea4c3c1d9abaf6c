// tabindex~: writes each sample of the left signal into a host array at the element given by the
// right signal: below 0 writes element 0, beyond the end the last element, a fraction truncates
// toward zero, and a NaN index writes nothing. With "clear" set, the array is zeroed at the
// start of every block. The binding is renewed every block, so an array that appears, moves or is
// resized later is picked up without a message.
#include <cstdint>
#include <cstring>

#include "pdclass.h"

struct t_tabindex {
    t_object obj;
    t_float main_float;
    t_float index_scalar;
    vl::ArrayBinding binding;
    int64_t clear;
    t_word *marked_words;  // the elements of the last array marked as read by DSP
};

static t_class *tabindex_class;
static constexpr char name[] = "tabindex~";

static void *tabindex_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_tabindex *>(pd_new(tabindex_class));
    signalinlet_new(&x->obj, x->index_scalar);
    if (argc > 0) {
        if (vl::is_symbol(argc, argv, 0)) {
            x->binding.array_name = argv[0].a_w.w_symbol;
            x->binding.bind(x, name);
        } else {
            vl::error_argument_invalid_type(x, name, 1);
        }
    }
    if (argc > 1) {
        if (!vl::is_symbol(argc, argv, 1)) vl::error_argument_invalid_type(x, name, 2);
        else if (argv[1].a_w.w_symbol == gensym("clear")) x->clear = 1;
        else pd_error(x, "%s: argument 2: unknown argument", name);
    }
    if (argc > 2) vl::error_extra_arguments(x, name);
    return x;
}

static t_int *tabindex_perform(t_int *w) {
    auto *values = reinterpret_cast<const t_sample *>(w[1]);
    auto *indices = reinterpret_cast<const t_sample *>(w[2]);
    auto n = static_cast<size_t>(w[3]);
    auto *x = reinterpret_cast<t_tabindex *>(w[4]);
    // Renewed every block: between blocks the array may have been deleted, moved or resized.
    if (!x->binding.renew()) return w + 5;
    // Marking lasts as long as the array: needed only for one newly bound (or made anew).
    if (x->binding.words != x->marked_words) {
        garray_usedindsp(x->binding.array);
        x->marked_words = x->binding.words;
    }
    const int length = x->binding.array_length;
    t_word *words = x->binding.words;
    if (length < 1) return w + 5;
    if (x->clear) std::memset(words, 0, static_cast<size_t>(length) * sizeof(t_word));  // each +0.0
    if (length <= (1 << 24)) {
        // The last index is exact as a float here: the targets of a run of samples are computed
        // together without branches (the compiler vectorizes it), then written in order. A NaN
        // index gets -1, no target.
        const float last = static_cast<float>(length - 1);
        int32_t targets[64];
        for (size_t start = 0; start < n; start += 64) {
            const size_t count = n - start < 64 ? n - start : 64;
            for (size_t i = 0; i < count; ++i) {
                const float t = indices[start + i];
                const float clamped = t > 0 ? (t < last ? t : last) : 0.0f;
                const auto target = static_cast<int32_t>(clamped);
                targets[i] = t == t ? target : -1;
            }
            for (size_t i = 0; i < count; ++i)
                if (targets[i] >= 0) words[targets[i]].w_float = values[start + i];
        }
        return w + 5;
    }
    // Compared in double, where the last index is exact for any array length: as a float it
    // could round up to the length itself.
    const double last = length - 1;
    for (size_t i = 0; i < n; ++i) {
        const double t = indices[i];
        if (t != t) continue;
        const int target = t < 0 ? 0 : t > last ? length - 1 : static_cast<int>(t);
        words[target].w_float = values[i];
    }
    return w + 5;
}

static void tabindex_free(t_tabindex *x) { x->binding.release(); }

static void tabindex_dsp(t_tabindex *x, t_signal **sp) {
    x->binding.bind(x, name);
    dsp_add(tabindex_perform, 4, sp[0]->s_vec, sp[1]->s_vec, (t_int)sp[0]->s_n, x);
}

static void tabindex_set(t_tabindex *x, t_symbol *s) {
    x->binding.array_name = s;
    x->binding.bind(x, name);
}

// Only exactly 1 within 0 ... 1 sets the flag; anything above 1 counts as 1.
static void tabindex_clear(t_tabindex *x, t_floatarg f) { x->clear = f >= 1 ? 1 : 0; }

// The array may have been deleted since the last block: only a redraw of one that still exists.
static void tabindex_bang(t_tabindex *x) {
    if (x->binding.current()) garray_redraw(x->binding.array);
}

VORLANE_SETUP void tabindex_tilde_setup() {
    tabindex_class = vl::signal_class<t_tabindex>(name, tabindex_new, tabindex_dsp, A_GIMME, tabindex_free);
    vl::add_method(tabindex_class, "set", tabindex_set, A_SYMBOL);
    vl::add_method(tabindex_class, "clear", tabindex_clear, A_FLOAT);
    class_addbang(tabindex_class, vl::method(tabindex_bang));
}
