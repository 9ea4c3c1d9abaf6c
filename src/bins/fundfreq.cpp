// fundfreq~: estimates the fundamental behind a magnitude block and a phase block. The strongest
// bin of a three-harmonic product spectrum inside the frequency range gives a first guess; the
// phase-vocoder frequencies at its first four harmonics, each divided by its number and weighted
// by its number times its magnitude, give the estimate, written to every output sample.
#include <cfloat>
#include <cstring>

#include "harmonics.h"
#include "numeric.h"
#include "pdclass.h"
#include "phase_vocoder.h"
#include "settings.h"

struct t_fundfreq {
    t_object obj;
    t_float main_float;
    t_float phase_float;
    vl::BlockBuffer band;
    vl::BlockBuffer product;
    vl::BlockBuffer phase_prev;
    t_float overlap;
    t_float sample_rate;
    int64_t min_freq;
    int64_t max_freq;
};

static t_class *fundfreq_class;
static const char *const name = "fundfreq~";

static constexpr int64_t lowest_freq = 1, highest_freq = 5511;

// A minimum above the maximum (or a maximum below the minimum) swaps their roles.
static void fundfreq_min_freq(t_fundfreq *x, t_floatarg f) {
    const int64_t v = vl::whole_setting(f, lowest_freq, highest_freq);
    x->min_freq = v;
    if (x->max_freq < v) {
        x->min_freq = x->max_freq;
        x->max_freq = v;
    }
}

static void fundfreq_max_freq(t_fundfreq *x, t_floatarg f) {
    const int64_t v = vl::whole_setting(f, lowest_freq, highest_freq);
    x->max_freq = v;
    if (x->min_freq > v) {
        x->max_freq = x->min_freq;
        x->min_freq = v;
    }
}

static void fundfreq_overlap(t_fundfreq *x, t_floatarg f) { x->overlap = vl::clamp_overlap(f); }

static void *fundfreq_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_fundfreq *>(pd_new(fundfreq_class));
    signalinlet_new(&x->obj, x->phase_float);
    inlet_new(&x->obj, &x->obj.ob_pd, &s_float, gensym("min_freq"));
    inlet_new(&x->obj, &x->obj.ob_pd, &s_float, gensym("max_freq"));
    inlet_new(&x->obj, &x->obj.ob_pd, &s_float, gensym("overlap"));
    outlet_new(&x->obj, &s_signal);
    x->overlap = 1;
    x->min_freq = lowest_freq;
    x->max_freq = highest_freq;
    void (*const settings[])(t_fundfreq *, t_floatarg) = {fundfreq_min_freq, fundfreq_max_freq, fundfreq_overlap};
    for (int i = 0; i < 3 && i < argc; ++i) {
        if (vl::is_float(argc, argv, i)) settings[i](x, argv[i].a_w.w_float);
        else vl::error_invalid_argument_type(x, name, i + 1);
    }
    if (argc > 3) vl::error_extra_arguments(x, name);
    return x;
}

static void fundfreq_free(t_fundfreq *x) {
    x->band.release();
    x->product.release();
    x->phase_prev.release();
}

// A non-negative bin number, truncated toward zero; NaN, infinities and anything at or beyond
// `limit` give `limit`.
static size_t bin_at_most(t_float q, size_t limit) {
    if (!(q < static_cast<t_float>(limit))) return limit;
    return q > 0 ? static_cast<size_t>(q) : 0;
}

struct Spectrum {
    const t_sample *mags, *phases, *phase_prev;
    size_t n;
    t_float host_rate, overlap, rate;  // rate: the audio rate, host_rate / overlap
};

// The phase-vocoder frequency of bin k in hertz, as phasetofreq~ gives it.
static t_float bin_frequency(const Spectrum &s, size_t k) {
    const vl::Bin bin = {static_cast<float>(k), static_cast<float>(s.n), s.host_rate, s.overlap};
    return vl::frequency_of_advance(bin, s.phases[k], s.phase_prev[k]);
}

// Harmonic h of the guess F lies in bin trunc(h F / B). A bin outside the block (a negative or
// NaN guess, or a hop that does not match the host's) contributes neither magnitude nor
// frequency.
struct Harmonic {
    t_float mag, freq;
};

static Harmonic harmonic(const Spectrum &s, t_float multiple, t_float spacing) {
    const t_float q = multiple / spacing;
    if (!(q > -1 && q < static_cast<t_float>(s.n))) return {0, 0};
    const size_t k = q > 0 ? static_cast<size_t>(q) : 0;
    return {s.mags[k], bin_frequency(s, k)};
}

static t_float fundfreq_estimate(t_fundfreq *x, const Spectrum &s) {
    const size_t n = s.n;
    const t_float spacing = s.rate / static_cast<t_float>(n);
    const auto min_freq = static_cast<t_float>(x->min_freq), max_freq = static_cast<t_float>(x->max_freq);
    t_sample *band = x->band.data, *product = x->product.data;

    // The analysis band reaches four times the maximum, where the fourth harmonic lies.
    const size_t first = bin_at_most(min_freq / spacing, n);
    const size_t top = bin_at_most(static_cast<t_float>(4 * x->max_freq) / spacing + 1, n - 1);
    std::memset(band, 0, n * sizeof(t_sample));
    if (first <= top) std::memcpy(band + first, s.mags + first, (top - first + 1) * sizeof(t_sample));

    std::memcpy(product, band, n * sizeof(t_sample));
    vl::multiply_by_compressed(s.mags, product, n, 2, 3, n);

    // The search range; the last two bins are never cleared.
    const size_t lo = bin_at_most(min_freq / spacing - 1, n);
    const size_t hi = bin_at_most(max_freq / spacing + 2, n);
    std::memset(product, 0, lo * sizeof(t_sample));
    if (n >= 2 && hi < n - 2) std::memset(product + hi, 0, (n - 2 - hi) * sizeof(t_sample));

    size_t peak = 0;
    t_float best = -FLT_MAX;
    for (size_t k = 0; k < n; ++k) {
        if (product[k] > best) {
            best = product[k];
            peak = k;
        }
    }

    const t_float f = bin_frequency(s, peak);
    const Harmonic h1 = harmonic(s, f, spacing), h2 = harmonic(s, f + f, spacing), h3 = harmonic(s, f * 3, spacing),
                   h4 = harmonic(s, f * 4, spacing);
    const t_float weighted =
        h1.freq * h1.mag + (0.5f * h2.freq) * (2 * h2.mag) + (h3.freq / 3) * (3 * h3.mag) + (0.25f * h4.freq) * (4 * h4.mag);
    return FixNanInf(weighted / (h1.mag + 2 * h2.mag + 3 * h3.mag + 4 * h4.mag));
}

// Words: magnitudes, phases, output, N, the object. Every input sample the estimate needs is
// read, and the phases kept, before the output is written.
static t_int *fundfreq_perform(t_int *w) {
    auto *x = reinterpret_cast<t_fundfreq *>(w[5]);
    const auto n = static_cast<size_t>(w[4]);
    const auto *phases = reinterpret_cast<const t_sample *>(w[2]);
    const Spectrum s = {reinterpret_cast<const t_sample *>(w[1]), phases, x->phase_prev.data, n,
                        x->sample_rate, x->overlap, x->sample_rate / x->overlap};
    const t_float estimate = fundfreq_estimate(x, s);
    std::memcpy(x->phase_prev.data, phases, n * sizeof(t_sample));
    auto *out = reinterpret_cast<t_sample *>(w[3]);
    for (size_t k = 0; k < n; ++k) out[k] = estimate;
    return w + 6;
}

// A rebuild measures the next phase advances against zero phases.
static void fundfreq_dsp(t_fundfreq *x, t_signal **sp) {
    const auto n = static_cast<size_t>(sp[0]->s_n);
    x->sample_rate = sp[0]->s_sr;
    if (!x->band.resize(n, x, name) || !x->product.resize(n, x, name) ||
        !x->phase_prev.resize(n, x, name))
        return;
    x->phase_prev.clear();
    dsp_add(fundfreq_perform, 5, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, (t_int)n, x);
}

VORLANE_SETUP void fundfreq_tilde_setup() {
    fundfreq_class = vl::signal_class<t_fundfreq>(name, fundfreq_new, fundfreq_dsp, A_GIMME, fundfreq_free);
    vl::add_method(fundfreq_class, "min_freq", fundfreq_min_freq, A_FLOAT);
    vl::add_method(fundfreq_class, "max_freq", fundfreq_max_freq, A_FLOAT);
    vl::add_method(fundfreq_class, "overlap", fundfreq_overlap, A_FLOAT);
}
