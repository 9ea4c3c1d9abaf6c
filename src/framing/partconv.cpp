// partconv~: multiplies incoming spectra (real and imaginary blocks, as pafft~ and winfft~ give
// them) by the spectra of an impulse response held in a host array, cut into P partitions of one
// block each: partition k meets the input spectrum of k blocks ago, and the sum is scaled by 1/P.
// The partitions are transformed (the analysis) for the first block after a binding, a bang, or a
// change of the array's length or of the block size. Until the first analysis, while the array
// is empty, after it was deleted, and while the stored spectra are for another block size, the
// input passes through.
//
// The analysis runs from a clock, never on the audio path: the triggers ("set", bang, "dsp")
// set it for the same logical time, and the host runs the clocks that are due before the next
// DSP tick, after the messages of that time, so it reads the array as the first block after the
// trigger would. That block takes the new spectra and history over by swapping pointers; the
// clock releases the old ones afterwards.
#include <cstdint>
#include <cstring>
#include <utility>

#include "block_ring.h"
#include "framing.h"
#include "numeric.h"
#include "partition_sums.h"
#include "pdclass.h"

namespace {

// The partition spectra and the input history they are applied to.
struct Analysis {
    vl::BlockBuffer spectra_real, spectra_imag;  // partition k at k * N
    vl::BlockRing history_real, history_imag;    // the input spectra of the last P blocks
    int64_t partition_count;
    // Blocks since the newest history block with an infinity or a NaN above bin N/2 arrived
    // (P or more: none left in the history), so that the sum can skip those samples otherwise.
    int64_t nonfinite_age;

    void release() {
        spectra_real.release();
        spectra_imag.release();
        history_real.release();
        history_imag.release();
        partition_count = 0;
    }
};

// What `next` holds.
enum NextAnalysis : int64_t { nothing, ready_for_the_next_block, to_be_released };

}  // namespace

struct t_partconv {
    t_object obj;
    t_float main_float;
    t_float imag_scalar;
    int64_t block_size;      // of the perform routine the last "dsp" added; 0 if it added none
    int64_t partition_size;  // the block size of the last analysis
    vl::BlockBuffer real_out, imag_out;
    vl::ArrayBinding binding;
    int analysed_length;
    int64_t analysed;  // 0 while an analysis is due
    Analysis active;   // what the blocks use
    Analysis next;     // made by the clock for the next block, or the one that block replaced
    int64_t next_state;
    t_clock *clock;
};

static t_class *partconv_class;
static const char *const name = "partconv~";

static void partconv_prepare(t_partconv *x);

static void *partconv_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_partconv *>(pd_new(partconv_class));
    signalinlet_new(&x->obj, x->imag_scalar);
    outlet_new(&x->obj, &s_signal);
    outlet_new(&x->obj, &s_signal);
    x->clock = clock_new(x, reinterpret_cast<t_method>(partconv_prepare));
    if (argc > 0) {
        if (vl::is_symbol(argc, argv, 0)) {
            x->binding.array_name = argv[0].a_w.w_symbol;
            if (x->binding.bind(x, name)) x->analysed = 0;
        } else {
            vl::error_invalid_type(x, name);
        }
    }
    if (argc > 1) vl::error_extra_arguments(x, name);
    return x;
}

// Whether history slot k holds an infinity or a NaN above bin N/2.
static bool partconv_upper_nonfinite(const Analysis &a, size_t k) {
    const size_t n = a.history_real.block, lower = n / 2 + 1;
    return vl::any_nonfinite(a.history_real.slot(k) + lower, n - lower) ||
           vl::any_nonfinite(a.history_imag.slot(k) + lower, n - lower);
}

static void partconv_free(t_partconv *x) {
    clock_free(x->clock);
    x->active.release();
    x->next.release();
    x->real_out.release();
    x->imag_out.release();
    x->binding.release();
}

// Into `next`, the history carried over from the blocks so far. A failed allocation is reported
// once and leaves P = 0, so the input passes through until the next trigger tries again.
static void partconv_analyse(t_partconv *x, const t_word *words) {
    x->analysed = 1;
    Analysis &a = x->next;
    a.release();
    x->next_state = ready_for_the_next_block;
    const int64_t n = x->block_size, length = x->binding.array_length > 0 ? x->binding.array_length : 0;
    const int64_t partitions = (length + n - 1) / n;
    const auto total = static_cast<size_t>(partitions * n);
    if (partitions) {
        if (!a.spectra_real.resize(total, x, name) || !a.spectra_imag.resize(total, x, name) ||
            !a.history_real.assign(x->active.history_real, static_cast<size_t>(partitions), static_cast<size_t>(n), x, name) ||
            !a.history_imag.assign(x->active.history_imag, static_cast<size_t>(partitions), static_cast<size_t>(n), x, name)) {
            a.release();
            return;
        }
        a.spectra_real.clear();
        a.spectra_imag.clear();
        t_sample *time = a.spectra_real.data;
        for (int64_t i = 0; i < length; ++i) time[i] = words[i].w_float;
        // Each partition is transformed in place, then unpacked: the imaginary parts leave the
        // upper half, which is cleared so that the real block holds bins 0 ... N/2 only.
        const int64_t half = n / 2;
        for (int64_t k = 0; k < partitions; ++k) {
            t_sample *re = time + k * n;
            mayer_realfft(static_cast<int>(n), re);
            vl::unpack_imaginary_parts(re, a.spectra_imag.data + k * n, n, half);
            std::memset(re + half + 1, 0, static_cast<size_t>(half - 1) * sizeof(t_sample));
        }
    }
    a.nonfinite_age = partitions;
    for (int64_t k = partitions - 1; k >= 0; --k)
        if (partconv_upper_nonfinite(a, static_cast<size_t>(k))) a.nonfinite_age = k;
    a.partition_count = partitions;
    post("%s: analyzed %s array", name, x->binding.array_name->s_name);
}

// The clock: releases what a block replaced, then decides as the next block would, just before
// it: nothing while DSP is off or no perform routine was added (no block runs then; the "dsp"
// that adds one sets the clock again).
static void partconv_prepare(t_partconv *x) {
    if (x->next_state == to_be_released) {
        x->next.release();
        x->next_state = nothing;
    }
    if (!x->block_size || !pd_getdspstate() || !x->binding.words) return;
    const t_word *words = x->binding.current();
    if (!words) {  // the array is gone: the next block passes its input through
        x->active.partition_count = 0;
        x->next.release();
        x->next_state = nothing;
        return;
    }
    if (x->binding.array_length != x->analysed_length) {
        x->analysed_length = x->binding.array_length;
        x->analysed = 0;
    }
    if (x->block_size != x->partition_size) {
        x->partition_size = x->block_size;
        x->analysed = 0;
    }
    if (!x->analysed) partconv_analyse(x, words);
}

// Words: real input, imaginary input, real output, imaginary output, N, instance. The host may
// give an output the memory of either input, crossed; the inputs are copied away first.
static t_int *partconv_perform(t_int *w) {
    auto *in_re = reinterpret_cast<const t_sample *>(w[1]);
    auto *in_im = reinterpret_cast<const t_sample *>(w[2]);
    auto *out_re = reinterpret_cast<t_sample *>(w[3]);
    auto *out_im = reinterpret_cast<t_sample *>(w[4]);
    const auto n = static_cast<size_t>(w[5]);
    auto *x = reinterpret_cast<t_partconv *>(w[6]);
    const size_t bytes = n * sizeof(t_sample);

    // The host does not tell anyone that an array was deleted: a binding whose array is gone
    // (or goes by another name) is dropped, and the object passes its input through until the
    // next "set".
    const t_word *words = nullptr;
    if (x->binding.words) {
        words = x->binding.current();
        if (!words) x->active.partition_count = 0;
    }
    if (x->next_state == ready_for_the_next_block) {
        if (words) std::swap(x->active, x->next);
        x->next_state = to_be_released;
        clock_delay(x->clock, 0);
    } else if (words && (x->binding.array_length != x->analysed_length || x->block_size != x->partition_size ||
                         !x->analysed)) {
        clock_delay(x->clock, 0);  // a trigger the clock has not seen (from inside DSP processing)
    }

    // Spectra of another block size (the size changed while no array was bound) do not fit.
    Analysis &a = x->active;
    const auto partitions = static_cast<size_t>(a.partition_count);
    if (!partitions || a.history_real.block != n) {
        std::memcpy(x->real_out.data, in_re, bytes);
        std::memcpy(x->imag_out.data, in_im, bytes);
        std::memcpy(out_re, x->real_out.data, bytes);
        std::memcpy(out_im, x->imag_out.data, bytes);
        return w + 7;
    }
    std::memcpy(a.history_real.advance(), in_re, bytes);
    std::memcpy(a.history_imag.advance(), in_im, bytes);
    if (partconv_upper_nonfinite(a, 0)) a.nonfinite_age = 0;
    else if (a.nonfinite_age < a.partition_count) ++a.nonfinite_age;
    vl::sum_partition_products(a.history_real.samples.data, a.history_imag.samples.data, partitions,
                               a.history_real.newest, n, a.spectra_real.data, a.spectra_imag.data,
                               a.nonfinite_age < a.partition_count, x->real_out.data, x->imag_out.data);
    const auto scale = static_cast<t_sample>(1.0 / static_cast<double>(partitions));
    for (size_t j = 0; j < n; ++j) out_re[j] = x->real_out.data[j] * scale;
    for (size_t j = 0; j < n; ++j) out_im[j] = x->imag_out.data[j] * scale;
    return w + 7;
}

// Every "dsp" sets the clock: a new block size, or a resize of the array (which rebuilds DSP),
// is analysed for the first block.
static void partconv_dsp(t_partconv *x, t_signal **sp) {
    const int n = sp[0]->s_n;
    x->block_size = 0;
    if (!vl::transform_size_ok(n, x, name, name)) return;
    if (!x->real_out.resize(static_cast<size_t>(n), x, name) || !x->imag_out.resize(static_cast<size_t>(n), x, name))
        return;
    x->block_size = n;
    clock_delay(x->clock, 0);
    dsp_add(partconv_perform, 6, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, (t_int)n, x);
}

static void partconv_set(t_partconv *x, t_symbol *s) {
    x->binding.array_name = s;
    if (!x->binding.bind(x, name)) return;
    x->analysed = 0;
    clock_delay(x->clock, 0);
}

// The next block reads the array again, for instance after its values were edited.
static void partconv_bang(t_partconv *x) {
    x->analysed = 0;
    clock_delay(x->clock, 0);
}

VORLANE_SETUP void partconv_tilde_setup() {
    partconv_class = vl::signal_class<t_partconv>(name, partconv_new, partconv_dsp, A_GIMME, partconv_free);
    vl::add_method(partconv_class, "set", partconv_set, A_SYMBOL);
    class_addbang(partconv_class, vl::method(partconv_bang));
}
