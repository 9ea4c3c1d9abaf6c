// dspbang~: a bang each time the host builds its DSP chain. The bang leaves through a zero-delay
// clock, at the same logical time and before the first block of the new chain: sent from inside
// the build, a receiver that resizes an array or switches DSP would pull the chain being built
// out from under the host.
#include "pdclass.h"

struct t_dspbang {
    t_object obj;
    vl::DeferredOutlet out;
};

static t_class *dspbang_class;
static constexpr char name[] = "dspbang~";

static void *dspbang_new() {
    auto *x = reinterpret_cast<t_dspbang *>(pd_new(dspbang_class));
    x->out.create(&x->obj, &s_bang);
    return x;
}

static void dspbang_free(t_dspbang *x) { x->out.destroy(); }

static void dspbang_dsp(t_dspbang *x, t_signal **) { x->out.queue_bang(); }

VORLANE_SETUP void dspbang_tilde_setup() {
    // No inlet at all, so no main signal inlet either.
    dspbang_class = vl::register_class(name, vl::constructor(dspbang_new), vl::method(dspbang_free),
                                       sizeof(t_dspbang), CLASS_NOINLET, A_NULL, -1, vl::method(dspbang_dsp));
}
