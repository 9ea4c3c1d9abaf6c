// partconv~: multiplies incoming spectra (real and imaginary blocks, as pafft~ and winfft~ give
// them) by the spectra of an impulse response held in a host array, cut into P partitions of one
// block each: partition k meets the input spectrum of k blocks ago, and the sum is scaled by 1/P.
// The partitions are transformed (the analysis) in the first block after a binding, a bang, or a
// change of the array's length or of the block size. Until the first analysis, while the array
// is empty, after it was deleted, and while the stored spectra are for another block size, the
// input passes through.
#include <cstdint>
#include <cstring>

#include "block_ring.h"
#include "framing.h"
#include "partition_sums.h"
#include "pdclass.h"

struct t_partconv {
    t_object obj;
    t_float main_float;
    t_float imag_scalar;
    int64_t buffer_bytes;
    int64_t block_size;
    int64_t partition_size;
    vl::BlockBuffer real_out, imag_out;
    vl::BlockRing history_real, history_imag;  // the input spectra of the last P blocks
    vl::ArrayBinding binding;
    vl::BlockBuffer ir_real, ir_imag;  // the partition spectra, partition k at k * N
    int analysed_length;
    int64_t partition_count;
    int64_t history_bytes;
    int64_t analysed;
    // Blocks since the newest history block with an infinity or a NaN above bin N/2 arrived
    // (P or more: none left in the history), so that the sum can skip those samples otherwise.
    int64_t nonfinite_age;
};

static t_class *partconv_class;
static const char *const name = "partconv~";

static void *partconv_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_partconv *>(pd_new(partconv_class));
    signalinlet_new(&x->obj, x->imag_scalar);
    outlet_new(&x->obj, &s_signal);
    outlet_new(&x->obj, &s_signal);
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
static bool partconv_upper_nonfinite(const t_partconv *x, size_t k) {
    const size_t n = x->history_real.block, lower = n / 2 + 1;
    return vl::any_nonfinite(x->history_real.slot(k) + lower, n - lower) ||
           vl::any_nonfinite(x->history_imag.slot(k) + lower, n - lower);
}

static void partconv_release_analysis(t_partconv *x) {
    x->ir_real.release();
    x->ir_imag.release();
    x->history_real.release();
    x->history_imag.release();
    x->partition_count = 0;
    x->history_bytes = 0;
}

static void partconv_free(t_partconv *x) {
    partconv_release_analysis(x);
    x->real_out.release();
    x->imag_out.release();
}

// Runs inside the perform routine, the one place where it may allocate and post. A failed
// allocation is reported once and leaves P = 0, so the input passes through until the next
// trigger tries again.
static void partconv_analyse(t_partconv *x, const t_word *words) {
    x->analysed = 1;
    const int64_t n = x->block_size, length = x->binding.array_length > 0 ? x->binding.array_length : 0;
    const int64_t partitions = (length + n - 1) / n;
    const auto total = static_cast<size_t>(partitions * n);
    if (!partitions) {
        partconv_release_analysis(x);
    } else if (!x->ir_real.resize(total, x, name) || !x->ir_imag.resize(total, x, name) ||
               !x->history_real.resize(static_cast<size_t>(partitions), static_cast<size_t>(n), x, name) ||
               !x->history_imag.resize(static_cast<size_t>(partitions), static_cast<size_t>(n), x, name)) {
        partconv_release_analysis(x);
        return;
    } else {
        x->ir_real.clear();
        x->ir_imag.clear();
        t_sample *time = x->ir_real.data;
        for (int64_t i = 0; i < length; ++i) time[i] = words[i].w_float;
        // Each partition is transformed in place, then unpacked: the imaginary parts leave the
        // upper half, which is cleared so that the real block holds bins 0 ... N/2 only.
        const int64_t half = n / 2;
        for (int64_t k = 0; k < partitions; ++k) {
            t_sample *re = time + k * n, *im = x->ir_imag.data + k * n;
            mayer_realfft(static_cast<int>(n), re);
            for (int64_t b = 1; b < half; ++b) im[b] = -re[n - b];
            std::memset(re + half + 1, 0, static_cast<size_t>(half - 1) * sizeof(t_sample));
        }
    }
    x->nonfinite_age = partitions;
    for (int64_t k = partitions - 1; k >= 0; --k)
        if (partconv_upper_nonfinite(x, static_cast<size_t>(k))) x->nonfinite_age = k;
    x->partition_count = partitions;
    x->history_bytes = partitions * n * static_cast<int64_t>(sizeof(t_sample));
    post("%s: analyzed %s array", name, x->binding.array_name->s_name);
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
        if (!words) x->partition_count = 0;
    }
    if (words) {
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

    // Spectra of another block size (the size changed while no array was bound) do not fit.
    const auto partitions = static_cast<size_t>(x->partition_count);
    if (!partitions || x->history_real.block != n) {
        std::memcpy(x->real_out.data, in_re, bytes);
        std::memcpy(x->imag_out.data, in_im, bytes);
        std::memcpy(out_re, x->real_out.data, bytes);
        std::memcpy(out_im, x->imag_out.data, bytes);
        return w + 7;
    }
    std::memcpy(x->history_real.advance(), in_re, bytes);
    std::memcpy(x->history_imag.advance(), in_im, bytes);
    if (partconv_upper_nonfinite(x, 0)) x->nonfinite_age = 0;
    else if (x->nonfinite_age < x->partition_count) ++x->nonfinite_age;
    vl::sum_partition_products(x->history_real.samples.data, x->history_imag.samples.data, partitions,
                               x->history_real.newest, n, x->ir_real.data, x->ir_imag.data,
                               x->nonfinite_age < x->partition_count, x->real_out.data, x->imag_out.data);
    const auto scale = static_cast<t_sample>(1.0 / static_cast<double>(partitions));
    for (size_t j = 0; j < n; ++j) out_re[j] = x->real_out.data[j] * scale;
    for (size_t j = 0; j < n; ++j) out_im[j] = x->imag_out.data[j] * scale;
    return w + 7;
}

static void partconv_dsp(t_partconv *x, t_signal **sp) {
    const int n = sp[0]->s_n;
    if (!vl::transform_size_ok(n, x, name, name)) return;
    if (!x->real_out.resize(static_cast<size_t>(n), x, name) || !x->imag_out.resize(static_cast<size_t>(n), x, name))
        return;
    x->buffer_bytes = static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(t_sample));
    x->block_size = n;
    dsp_add(partconv_perform, 6, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, (t_int)n, x);
}

static void partconv_set(t_partconv *x, t_symbol *s) {
    x->binding.array_name = s;
    if (x->binding.bind(x, name)) x->analysed = 0;
}

// The next block reads the array again, for instance after its values were edited.
static void partconv_bang(t_partconv *x) { x->analysed = 0; }

VORLANE_SETUP void partconv_tilde_setup() {
    partconv_class = vl::signal_class<t_partconv>(name, partconv_new, partconv_dsp, A_GIMME, partconv_free);
    vl::add_method(partconv_class, "set", partconv_set, A_SYMBOL);
    class_addbang(partconv_class, vl::method(partconv_bang));
}
