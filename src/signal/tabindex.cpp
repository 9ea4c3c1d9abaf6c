// tabindex~: writes each sample of the left signal into a host array at the element given by the
// right signal: below 0 writes element 0, beyond the end the last element, a fraction truncates
// toward zero, and a NaN index writes nothing. With "clear" set, the array is zeroed at the
// start of every block. The binding is renewed every block, so an array that appears, moves or is
// resized later is picked up without a message.
#include <cstdint>
#include <cstring>

#include "pdclass.h"
#include "processor_variants.h"
#include "sample_kernels.h"  // the lane types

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

// Four lanes at a time: every build compares those natively.
using f4 = vl::lanes::f4;
using i4 = vl::lanes::i4;
using u4 = vl::lanes::u4;

// One sample the careful way: a NaN index writes nothing.
[[gnu::always_inline]] static inline void write_one(float value, float index, t_word *words, float last) {
    if (index != index) return;
    words[static_cast<int32_t>(index > 0 ? (index < last ? index : last) : 0.0f)].w_float = value;
}

// Arrays of up to 2^24 elements, whose last index is exact as a float. The samples are written
// in order, so that of two with one target the later stays. Eight targets are clamped and
// converted together and each is taken straight from the vector: a round trip through memory
// (a vector store read back lane by lane) costs more than the writes themselves, and so do loads
// placed after writes whose addresses come late, hence the values are read first.
// A NaN index, which must write nothing, is clamped to element 0 there and noted: a block that
// had one puts element 0 back and goes again sample by sample. Every other write is repeated in
// the same order, so the array ends as that careful pass alone would leave it.
[[gnu::always_inline]] static inline void scatter(const t_sample *values, const t_sample *indices, size_t n, t_word *words,
                                                  float last) {
    const t_word first = words[0];
    const f4 zero = {}, top = {last, last, last, last};
    i4 nan = {};
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        f4 t0, t1, v0, v1;
        std::memcpy(&t0, indices + i, sizeof t0);
        std::memcpy(&t1, indices + i + 4, sizeof t1);
        std::memcpy(&v0, values + i, sizeof v0);
        std::memcpy(&v1, values + i + 4, sizeof v1);
        nan |= (t0 != t0) | (t1 != t1);
        t0 = t0 > zero ? t0 : zero;
        t1 = t1 > zero ? t1 : zero;
        t0 = t0 < top ? t0 : top;
        t1 = t1 < top ? t1 : top;
        // Unsigned (the targets are never negative): an address needs no widening.
        const u4 targets0 = (u4)__builtin_convertvector(t0, i4), targets1 = (u4)__builtin_convertvector(t1, i4);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) words[targets0[k]].w_float = v0[k];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) words[targets1[k]].w_float = v1[k];
    }
    for (; i < n; ++i) write_one(values[i], indices[i], words, last);
    if (!vl::lanes::any_lane((u4)nan)) return;
    words[0] = first;
    for (i = 0; i < n; ++i) write_one(values[i], indices[i], words, last);
}

// Sample by sample, compared in double, where the last index is exact for any array length: as
// a float it could round up to the length itself.
[[gnu::noinline]] static void scatter_long(const t_sample *values, const t_sample *indices, size_t n, t_word *words,
                                           int length) {
    const double last = length - 1;
    for (size_t i = 0; i < n; ++i) {
        const double t = indices[i];
        if (t != t) continue;
        const int target = t < 0 ? 0 : t > last ? length - 1 : static_cast<int>(t);
        words[target].w_float = values[i];
    }
}

// Built for each processor as a whole, so that the block's writes cost no further call.
[[gnu::always_inline]] static inline t_int *perform_block(t_int *w) {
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
    if (length <= (1 << 24)) scatter(values, indices, n, words, static_cast<float>(length - 1));
    else scatter_long(values, indices, n, words, length);
    return w + 5;
}

using PerformVariants = vl::ProcessorVariants<perform_block>;
static t_perfroutine tabindex_perform;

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
    tabindex_perform = PerformVariants::chosen();
    tabindex_class = vl::signal_class<t_tabindex>(name, tabindex_new, tabindex_dsp, A_GIMME, tabindex_free);
    vl::add_method(tabindex_class, "set", tabindex_set, A_SYMBOL);
    vl::add_method(tabindex_class, "clear", tabindex_clear, A_FLOAT);
    class_addbang(tabindex_class, vl::method(tabindex_bang));
}
