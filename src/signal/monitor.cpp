// monitor~: reports the input signal as a float about every 20 ms (every 882 samples at
// 44100 Hz, counted across blocks and DSP rebuilds), and its last report on bang.
// Reports leave through a zero-delay clock, at the same logical time, in order and before the
// next block: sent from inside the DSP tick, a receiver that stops or rebuilds DSP would free the
// chain the host is still running.
#include <algorithm>
#include <cmath>

#include "pdclass.h"

struct t_monitor {
    t_object obj;
    t_float main_float;
    t_float last_value;
    t_float sample_count;
    t_float report_interval;
    vl::DeferredOutlet out;
};

static t_class *monitor_class;
static constexpr char name[] = "monitor~";

// Samples of the host's top-level tick; a context's sample rate tells how many of its own
// samples run per top-level tick.
static constexpr double host_tick_samples = 64;

static void *monitor_new() {
    auto *x = reinterpret_cast<t_monitor *>(pd_new(monitor_class));
    x->out.create(&x->obj, &s_float);
    return x;
}

static void monitor_free(t_monitor *x) { x->out.destroy(); }

// Jumps from report to report rather than counting every sample. The counter it stands for is
// a float that starts at 0 and grows by 1 a sample, so it is a whole number, exact up to 2^24,
// where adding 1 no longer changes it: an interval beyond that (or NaN) is never reached.
static t_int *monitor_perform(t_int *w) {
    auto *x = reinterpret_cast<t_monitor *>(w[1]);
    auto *in = reinterpret_cast<const t_sample *>(w[2]);
    auto n = static_cast<size_t>(w[3]);
    const t_float stalled = 16777216.0f;
    const bool reachable = x->report_interval <= stalled;
    for (size_t i = 0; i < n;) {
        const size_t left = n - i;
        double steps = reachable ? std::ceil(static_cast<double>(x->report_interval) - x->sample_count) : INFINITY;
        if (steps < 1) steps = 1;
        if (steps > static_cast<double>(left)) {
            x->sample_count = std::min(x->sample_count + static_cast<t_float>(left), stalled);
            break;
        }
        i += static_cast<size_t>(steps) - 1;
        x->sample_count = 0;
        x->last_value = in[i];
        x->out.queue_float(in[i]);
        ++i;
    }
    return w + 4;
}

static void monitor_dsp(t_monitor *x, t_signal **sp) {
    const t_signal *in = sp[0];
    x->report_interval = static_cast<t_float>(static_cast<double>(in->s_sr) * 0.02);
    // Reports wait for the next clock run, which comes before every top-level tick; at most one
    // report per sample, so the samples this context runs in one such tick (at least one block)
    // bound what can be pending.
    const double per_tick = std::ceil(host_tick_samples * in->s_sr / sys_getsr());
    const size_t capacity = std::max(static_cast<size_t>(in->s_n), static_cast<size_t>(per_tick));
    if (!x->out.reserve(capacity, x, name)) return;
    dsp_add(monitor_perform, 3, x, in->s_vec, (t_int)in->s_n);
}

// Reports still pending go out first, so that a bang never overtakes them.
VORLANE_SETUP void monitor_bang(t_monitor *x) {
    x->out.flush();
    outlet_float(x->out.outlet, x->last_value);
}

VORLANE_SETUP void monitor_tilde_setup() {
    monitor_class = vl::signal_class<t_monitor>(name, monitor_new, monitor_dsp, A_NULL, monitor_free);
    class_addbang(monitor_class, vl::method(monitor_bang));
}
