// oscbank~: resynthesis by a bank of table-lookup sine oscillators, one per bin below N/2, from
// an amplitude block and a frequency block in hertz. Each block it makes one hop, N / overlap
// samples, at the start of its output and zeros after it; amplitude and increment glide linearly
// from the last block's values. An oscillator below -96 dB is silent and restarts at phase 0.
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pdclass.h"
#include "settings.h"

static constexpr int table_size = 8192, table_mask = table_size - 1;

struct t_oscbank {
    t_object obj;
    t_float main_float;
    t_float frequency_float;
    const t_sample *sine_table;
    vl::BlockBuffer accumulator;
    vl::BlockBuffer phase;        // in table steps, in (-1, 8192]
    vl::BlockBuffer inc_current;  // increment per sample at the start of a block: last block's target
    vl::BlockBuffer amp_current;
    t_float sample_rate;
    int64_t oscillator_count;
    int64_t overlap;
    t_float threshold;
};

static t_class *oscbank_class;
static const char *const name = "oscbank~";

// One period, sin(2 pi i / 8192), the same for every instance: made once, by the first one.
static const t_sample *sine_table() {
    static t_sample table[table_size];
    static bool made = false;
    if (!made) {
        for (int i = 1; i < table_size; ++i)
            table[i] = sinf(static_cast<float>(static_cast<double>(static_cast<float>(i) * 0.0001220703125f) *
                                               6.283185307179586));
        made = true;
    }
    return table;
}

static void oscbank_overlap(t_oscbank *x, t_floatarg f) { x->overlap = vl::whole_setting(f, 1, vl::unlimited_count); }

static void *oscbank_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_oscbank *>(pd_new(oscbank_class));
    signalinlet_new(&x->obj, x->frequency_float);
    inlet_new(&x->obj, &x->obj.ob_pd, &s_float, gensym("overlap"));
    outlet_new(&x->obj, &s_signal);
    x->sine_table = sine_table();
    x->overlap = 1;
    x->threshold = 1.5848931e-05f;
    if (vl::is_float(argc, argv, 0)) oscbank_overlap(x, argv[0].a_w.w_float);
    else if (argc) vl::error_invalid_type(x, name);
    if (argc > 1) vl::error_extra_arguments(x, name);
    return x;
}

static void oscbank_free(t_oscbank *x) {
    x->accumulator.release();
    x->phase.release();
    x->inc_current.release();
    x->amp_current.release();
}

// The phase after advancing to p: the fraction carried, the whole part wrapped to its low 13
// bits in two's complement. Beyond the int32 range p is a whole number, wrapped through int64;
// from 2^63 on its low 13 bits are 0. An infinite or NaN phase restarts at 0.
[[gnu::noinline]] static float wrap_wide_phase(float p) {
    if (!(std::fabs(p) < 0x1p63f)) return 0;
    const auto t = static_cast<int64_t>(p);
    return (p - static_cast<float>(t)) + static_cast<float>(t & table_mask);
}

static inline float wrap_phase(float p) {
    if (!(std::fabs(p) < 0x1p31f)) return wrap_wide_phase(p);
    const auto t = static_cast<int32_t>(p);
    return (p - static_cast<float>(t)) + static_cast<float>(t & table_mask);
}

// Oscillators run in groups of lanes, interleaved sample by sample so that their phase chains
// overlap (with SSE2, which every x86-64 processor has, four lanes per instruction); each sample
// still receives the oscillators in increasing bin order. A lane below the
// threshold adds +0, which leaves every sum as it is: a sum that starts at +0 never becomes -0.
static constexpr int lanes = 8;

struct Group {
    int count = 0;
    int64_t bin[lanes];
    float amp[lanes], amp_step[lanes], amp_target[lanes];
    float inc[lanes], inc_step[lanes], inc_target[lanes];
    float phase[lanes];
};

#if defined(__SSE2__)
// Four lanes at a time. The operations are those of the scalar lane, IEEE for IEEE: a lane below
// the threshold is masked to +0.
static inline __m128 wrap_phase4(__m128 p) {
    const __m128 magnitude = _mm_and_ps(p, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    if (_mm_movemask_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(0x1p31f))) != 0xF) {
        alignas(16) float lane[4];
        _mm_store_ps(lane, p);
        for (float &f : lane) f = wrap_phase(f);
        return _mm_load_ps(lane);
    }
    const __m128i t = _mm_cvttps_epi32(p);
    const __m128 low = _mm_cvtepi32_ps(_mm_and_si128(t, _mm_set1_epi32(table_mask)));
    return _mm_add_ps(_mm_sub_ps(p, _mm_cvtepi32_ps(t)), low);
}

static inline __m128 table_lookup4(const t_sample *table, __m128 phase) {
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(i), _mm_and_si128(_mm_cvttps_epi32(phase), _mm_set1_epi32(table_mask)));
    return _mm_setr_ps(table[i[0]], table[i[1]], table[i[2]], table[i[3]]);
}

static void run_lanes(const t_sample *table, float threshold, Group &g, t_sample *acc, int64_t hop) {
    const __m128 floor = _mm_set1_ps(threshold);
    __m128 amp[2], amp_step[2], inc[2], inc_step[2], phase[2];
    for (int v = 0; v < 2; ++v) {
        amp[v] = _mm_loadu_ps(g.amp + 4 * v);
        amp_step[v] = _mm_loadu_ps(g.amp_step + 4 * v);
        inc[v] = _mm_loadu_ps(g.inc + 4 * v);
        inc_step[v] = _mm_loadu_ps(g.inc_step + 4 * v);
        phase[v] = _mm_loadu_ps(g.phase + 4 * v);
    }
    for (int64_t j = 0; j < hop; ++j) {
        alignas(16) float add[lanes];
        for (int v = 0; v < 2; ++v) {
            const __m128 silent = _mm_cmplt_ps(amp[v], floor);
            const __m128 out = _mm_mul_ps(amp[v], table_lookup4(table, phase[v]));
            const __m128 next = wrap_phase4(_mm_add_ps(phase[v], inc[v]));
            _mm_store_ps(add + 4 * v, _mm_andnot_ps(silent, out));
            phase[v] = _mm_andnot_ps(silent, next);
            amp[v] = _mm_add_ps(amp[v], amp_step[v]);
            inc[v] = _mm_add_ps(inc[v], inc_step[v]);
        }
        float sum = acc[j];
        for (int l = 0; l < lanes; ++l) sum += add[l];
        acc[j] = sum;
    }
    for (int v = 0; v < 2; ++v) _mm_storeu_ps(g.phase + 4 * v, phase[v]);
}
#else
static void run_lanes(const t_sample *table, float threshold, Group &g, t_sample *acc, int64_t hop) {
    for (int64_t j = 0; j < hop; ++j) {
        float add[lanes];
        for (int l = 0; l < lanes; ++l) {
            const float a = g.amp[l], ph = g.phase[l];
            const bool silent = a < threshold;
            const float out = a * table[static_cast<int32_t>(ph) & table_mask];
            const float next = wrap_phase(ph + g.inc[l]);
            add[l] = silent ? 0.0f : out;
            g.phase[l] = silent ? 0.0f : next;
            g.amp[l] = a + g.amp_step[l];
            g.inc[l] += g.inc_step[l];
        }
        float sum = acc[j];
        for (int l = 0; l < lanes; ++l) sum += add[l];
        acc[j] = sum;
    }
}
#endif

static void run_group(t_oscbank *x, Group &g, t_sample *acc, int64_t hop) {
    for (int l = g.count; l < lanes; ++l) {  // idle lanes: silent, never written back
        g.amp[l] = g.amp_step[l] = g.inc[l] = g.inc_step[l] = g.phase[l] = 0;
    }
    run_lanes(x->sine_table, x->threshold, g, acc, hop);
    t_sample *phase = x->phase.data, *amp_current = x->amp_current.data, *inc_current = x->inc_current.data;
    for (int l = 0; l < g.count; ++l) {
        phase[g.bin[l]] = g.phase[l];
        amp_current[g.bin[l]] = g.amp_target[l];
        inc_current[g.bin[l]] = g.inc_target[l];
    }
    g.count = 0;
}

// Words: amplitudes, frequencies, output, N, the object.
static t_int *oscbank_perform(t_int *w) {
    const auto *amps = reinterpret_cast<const t_sample *>(w[1]);
    const auto *freqs = reinterpret_cast<const t_sample *>(w[2]);
    auto *out = reinterpret_cast<t_sample *>(w[3]);
    const auto n = static_cast<int64_t>(w[4]);
    auto *x = reinterpret_cast<t_oscbank *>(w[5]);

    const int64_t hop = n / x->overlap;
    const auto amp_scale = static_cast<float>((1.0 / static_cast<double>(n)) * static_cast<double>(x->overlap));
    const float rate = x->sample_rate / static_cast<float>(x->overlap);
    const auto inc_scale = static_cast<float>((1.0 / static_cast<double>(rate)) * table_size);
    const auto ramp = static_cast<float>(1.0 / static_cast<double>(hop));
    t_sample *acc = x->accumulator.data, *phase = x->phase.data;
    t_sample *amp_current = x->amp_current.data, *inc_current = x->inc_current.data;
    std::memset(acc, 0, static_cast<size_t>(n) * sizeof(t_sample));

    // Oscillators silent at every sample of the hop are settled at once. An amplitude ramp that
    // does not rise never exceeds its start (each rounded step keeps it at or below), and a
    // rising one from well inside +-threshold to well inside it stays within a sixteenth of the
    // threshold of the straight line for hops up to 2^20.
    const float threshold = x->threshold, quiet = threshold * 0.5f;
    const bool may_skip_rising = hop <= (int64_t(1) << 20);
    Group g;
    for (int64_t k = 0; k < x->oscillator_count; ++k) {
        const float amp_target = amps[k] * amp_scale, inc_target = freqs[k] * inc_scale;
        const float amp_step = (amp_target - amp_current[k]) * ramp;
        const bool silent = hop == 0 || (amp_current[k] < threshold && amp_step <= 0) ||
                            (may_skip_rising && std::fabs(amp_current[k]) < quiet && std::fabs(amp_target) < quiet);
        if (silent) {
            if (hop) phase[k] = 0;
            amp_current[k] = amp_target;
            inc_current[k] = inc_target;
            continue;
        }
        const int l = g.count++;
        g.bin[l] = k;
        g.amp[l] = amp_current[k];
        g.amp_target[l] = amp_target;
        g.amp_step[l] = amp_step;
        g.inc[l] = inc_current[k];
        g.inc_target[l] = inc_target;
        g.inc_step[l] = (inc_target - inc_current[k]) * ramp;
        g.phase[l] = phase[k];
        if (g.count == lanes) run_group(x, g, acc, hop);
    }
    if (g.count) run_group(x, g, acc, hop);
    std::memcpy(out, acc, static_cast<size_t>(n) * sizeof(t_sample));
    return w + 6;
}

// Every rebuild restarts all oscillators at amplitude 0, increment 0 and phase 0.
static void oscbank_dsp(t_oscbank *x, t_signal **sp) {
    const auto n = static_cast<size_t>(sp[0]->s_n), count = n / 2;
    x->sample_rate = sp[0]->s_sr;
    x->oscillator_count = static_cast<int64_t>(count);
    const size_t held = count ? count : 1;  // a 1-sample block has no oscillator, but a buffer
    if (!x->accumulator.resize(n, x, name) || !x->phase.resize(held, x, name) ||
        !x->inc_current.resize(held, x, name) || !x->amp_current.resize(held, x, name))
        return;
    x->phase.clear();
    x->inc_current.clear();
    x->amp_current.clear();
    dsp_add(oscbank_perform, 5, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, (t_int)n, x);
}

VORLANE_SETUP void oscbank_tilde_setup() {
    oscbank_class = vl::signal_class<t_oscbank>(name, oscbank_new, oscbank_dsp, A_GIMME, oscbank_free);
    vl::add_method(oscbank_class, "overlap", oscbank_overlap, A_FLOAT);
}
