// oscbank~: resynthesis by a bank of table-lookup sine oscillators, one per bin below N/2, from
// an amplitude block and a frequency block in hertz. Each block it makes one hop, N / overlap
// samples, at the start of its output and zeros after it; amplitude and increment glide linearly
// from the last block's values. An oscillator below -96 dB is silent and restarts at phase 0.
#include <cmath>
#include <cstring>

#include "pdclass.h"
#include "sample_kernels.h"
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

// Oscillators run in groups of eight lanes, interleaved sample by sample so that their phase
// chains overlap, four lanes per vector (the compilers' vector extensions: SSE2 on x86, NEON on
// arm64, lane by lane where there are none); each sample still receives the oscillators in
// increasing bin order. The operations are those of one oscillator, IEEE for IEEE. A lane below
// the threshold adds +0, which leaves every sum as it is: a sum that starts at +0 never becomes -0.
static constexpr int lanes = 8;

struct Group {
    int count = 0;
    int64_t bin[lanes];
    float amp[lanes], amp_step[lanes], amp_target[lanes];
    float inc[lanes], inc_step[lanes], inc_target[lanes];
    float phase[lanes];
};

using vl::lanes::f4;
using vl::lanes::i4;
using vl::lanes::u4;

static inline f4 splat4(float f) { return f4{f, f, f, f}; }

// wrap_phase of four lanes; a lane beyond the int32 range sends all four through the scalar
// wrap, so that every conversion to int32 here is in range.
static inline f4 wrap_phase4(f4 p) {
    const f4 magnitude = (f4)((u4)p & 0x7FFFFFFFu);
    if (!vl::lanes::all_lanes((u4)(magnitude < splat4(0x1p31f)))) {
        for (int l = 0; l < 4; ++l) p[l] = wrap_phase(p[l]);
        return p;
    }
    const i4 t = __builtin_convertvector(p, i4);
    return (p - __builtin_convertvector(t, f4)) + __builtin_convertvector(t & table_mask, f4);
}

// A wrapped phase lies within (-1, 8192], where its conversion to int32 is in range.
static inline f4 table_lookup4(const t_sample *table, f4 phase) {
    const i4 i = __builtin_convertvector(phase, i4) & table_mask;
    return f4{table[i[0]], table[i[1]], table[i[2]], table[i[3]]};
}

// Four lanes of a group.
struct Quad {
    f4 amp, amp_step, inc, inc_step, phase;

    explicit Quad(const Group &g, int first) {
        std::memcpy(&amp, g.amp + first, sizeof amp);
        std::memcpy(&amp_step, g.amp_step + first, sizeof amp_step);
        std::memcpy(&inc, g.inc + first, sizeof inc);
        std::memcpy(&inc_step, g.inc_step + first, sizeof inc_step);
        std::memcpy(&phase, g.phase + first, sizeof phase);
    }
    // One sample: what each lane adds.
    f4 step(const t_sample *table, f4 floor) {
        const u4 sounding = ~(u4)(amp < floor);
        const f4 out = amp * table_lookup4(table, phase);
        const f4 next = wrap_phase4(phase + inc);
        phase = (f4)((u4)next & sounding);
        amp += amp_step;
        inc += inc_step;
        return (f4)((u4)out & sounding);
    }
};

// Left to right, lane by lane: the order of the bins.
static inline float add_in_order(float sum, f4 v) { return sum + v[0] + v[1] + v[2] + v[3]; }

static void run_lanes(const t_sample *table, float threshold, Group &g, t_sample *acc, int64_t hop) {
    const f4 floor = splat4(threshold);
    Quad low(g, 0), high(g, 4);
    for (int64_t j = 0; j < hop; ++j) {
        const f4 add_low = low.step(table, floor), add_high = high.step(table, floor);
        acc[j] = add_in_order(add_in_order(acc[j], add_low), add_high);
    }
    std::memcpy(g.phase, &low.phase, sizeof low.phase);
    std::memcpy(g.phase + 4, &high.phase, sizeof high.phase);
}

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
