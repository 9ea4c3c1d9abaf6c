// freqsieve~: moves every spectral component, a magnitude and a frequency in hertz, into the bin
// its frequency belongs to, keeping the strongest per bin (a later bin wins a tie). Created with
// "unused" it also outputs what the sieve did not take.
#include <cstring>

#include "pdclass.h"

struct t_freqsieve {
    t_object obj;
    t_float main_float;
    t_float companion_float;
    vl::BlockBuffer sieve_freqs;
    vl::BlockBuffer sieve_mags;
    vl::BlockBuffer rest_freqs;
    vl::BlockBuffer rest_mags;
    vl::BlockBuffer sources;  // per target bin: the input bin that holds it, or -1
    t_float sample_rate;
    t_float overlap;
    int64_t keep_unused;
};

static t_class *freqsieve_class;
static const char *const name = "freqsieve~";

static void freqsieve_overlap(t_freqsieve *x, t_floatarg f) { x->overlap = vl::clamp_overlap(f); }

static void *freqsieve_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_freqsieve *>(pd_new(freqsieve_class));
    signalinlet_new(&x->obj, x->companion_float);
    inlet_new(&x->obj, &x->obj.ob_pd, &s_float, gensym("overlap"));
    x->overlap = 1;
    if (vl::is_float(argc, argv, 0)) {
        freqsieve_overlap(x, argv[0].a_w.w_float);
        if (argc > 1) vl::error_extra_arguments(x, name);
    } else if (argc) {
        if (argv[0].a_type == A_SYMBOL && argv[0].a_w.w_symbol == gensym("unused")) x->keep_unused = 1;
        else vl::error_unknown_argument(x, name);
        if (vl::is_float(argc, argv, 1)) freqsieve_overlap(x, argv[1].a_w.w_float);
        else if (argc > 1) vl::error_argument_invalid_type(x, name, 2);
        if (argc > 2) vl::error_extra_arguments(x, name);
    }
    for (int i = 0; i < (x->keep_unused ? 4 : 2); ++i) outlet_new(&x->obj, &s_signal);
    return x;
}

static void freqsieve_free(t_freqsieve *x) {
    x->sieve_freqs.release();
    x->sieve_mags.release();
    x->rest_freqs.release();
    x->rest_mags.release();
    x->sources.release();
}

// Sieves the block into sieve_mags and sieve_freqs and, when `sources` is given, records there
// which input bin holds each target. A frequency of 0, above Nyquist or NaN is not sieved; a
// negative one goes to bin 0. A component at or below Nyquist belongs at most in bin N/2, which
// also bounds the target when the bin spacing is so small that the quotient overflows.
static void freqsieve_sieve(t_freqsieve *x, const t_sample *mags, const t_sample *freqs, t_sample *sources,
                            size_t n) {
    const t_float rate = x->sample_rate / x->overlap;
    const t_float nyquist = 0.5f * rate;
    const t_float spacing = rate / static_cast<t_float>(n);
    t_sample *sieve_mags = x->sieve_mags.data, *sieve_freqs = x->sieve_freqs.data;
    std::memset(sieve_mags, 0, n * sizeof(t_sample));
    std::memset(sieve_freqs, 0, n * sizeof(t_sample));
    const size_t half = n / 2;
    for (size_t k = 0; k < n; ++k) {
        const t_sample f = freqs[k], m = mags[k];
        if (!(f <= nyquist) || f == 0) continue;
        const t_float q = f / spacing;
        const size_t t = q > 0 ? (q < static_cast<t_float>(half) ? static_cast<size_t>(q) : half) : 0;
        if (m >= sieve_mags[t]) {
            sieve_freqs[t] = f;
            sieve_mags[t] = m;
            if (sources) sources[t] = static_cast<t_sample>(k);
        }
    }
}

// Words: magnitudes, frequencies, the two outputs, N, the object. The inputs are read in full
// before the outputs are written.
static t_int *freqsieve_perform(t_int *w) {
    auto *x = reinterpret_cast<t_freqsieve *>(w[6]);
    const auto n = static_cast<size_t>(w[5]);
    freqsieve_sieve(x, reinterpret_cast<const t_sample *>(w[1]), reinterpret_cast<const t_sample *>(w[2]), nullptr,
                    n);
    std::memcpy(reinterpret_cast<t_sample *>(w[3]), x->sieve_mags.data, n * sizeof(t_sample));
    std::memcpy(reinterpret_cast<t_sample *>(w[4]), x->sieve_freqs.data, n * sizeof(t_sample));
    return w + 7;
}

// The remainder is the input less the bins that hold a target at the end. A target that
// received nothing removes nothing, so bin 0 of the input stays in the remainder unless it was
// sieved. Bin numbers are held as floats: exact for every block below 2^24 samples.
static t_int *freqsieve_perform_remainder(t_int *w) {
    auto *x = reinterpret_cast<t_freqsieve *>(w[8]);
    const auto n = static_cast<size_t>(w[7]);
    const auto *mags = reinterpret_cast<const t_sample *>(w[1]), *freqs = reinterpret_cast<const t_sample *>(w[2]);
    t_sample *sources = x->sources.data, *rest_mags = x->rest_mags.data, *rest_freqs = x->rest_freqs.data;
    std::memcpy(rest_mags, mags, n * sizeof(t_sample));
    std::memcpy(rest_freqs, freqs, n * sizeof(t_sample));
    for (size_t j = 0; j < n; ++j) sources[j] = -1;
    freqsieve_sieve(x, mags, freqs, sources, n);
    for (size_t j = 0; j <= n / 2; ++j) {
        if (sources[j] < 0) continue;
        const auto k = static_cast<size_t>(sources[j]);
        if (k >= n) continue;
        rest_mags[k] = 0;
        rest_freqs[k] = 0;
    }
    std::memcpy(reinterpret_cast<t_sample *>(w[3]), x->sieve_mags.data, n * sizeof(t_sample));
    std::memcpy(reinterpret_cast<t_sample *>(w[4]), x->sieve_freqs.data, n * sizeof(t_sample));
    std::memcpy(reinterpret_cast<t_sample *>(w[5]), rest_mags, n * sizeof(t_sample));
    std::memcpy(reinterpret_cast<t_sample *>(w[6]), rest_freqs, n * sizeof(t_sample));
    return w + 9;
}

static void freqsieve_dsp(t_freqsieve *x, t_signal **sp) {
    const auto n = static_cast<size_t>(sp[0]->s_n);
    x->sample_rate = sp[0]->s_sr;
    if (!x->sieve_freqs.resize(n, x, name) || !x->sieve_mags.resize(n, x, name)) return;
    if (!x->keep_unused) {
        dsp_add(freqsieve_perform, 6, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, (t_int)n, x);
        return;
    }
    if (!x->rest_freqs.resize(n, x, name) || !x->rest_mags.resize(n, x, name) || !x->sources.resize(n, x, name))
        return;
    dsp_add(freqsieve_perform_remainder, 8, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, sp[4]->s_vec,
            sp[5]->s_vec, (t_int)n, x);
}

VORLANE_SETUP void freqsieve_tilde_setup() {
    freqsieve_class = vl::signal_class<t_freqsieve>(name, freqsieve_new, freqsieve_dsp, A_GIMME, freqsieve_free);
    vl::add_method(freqsieve_class, "overlap", freqsieve_overlap, A_FLOAT);
}
