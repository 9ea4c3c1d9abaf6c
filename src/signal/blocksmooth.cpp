// blocksmooth~: every zero sample of a block takes the last non-zero sample before it in the
// same block; the hold starts at 0 in each block. A NaN counts as non-zero.
#include <cstdint>
#include <cstring>

#include "pdclass.h"

struct t_blocksmooth {
    t_object obj;
    t_float main_float;
};

static t_class *blocksmooth_class;
static constexpr char name[] = "blocksmooth~";

static void *blocksmooth_new() {
    auto *x = reinterpret_cast<t_blocksmooth *>(pd_new(blocksmooth_class));
    outlet_new(&x->obj, &s_signal);
    return x;
}

static t_int *blocksmooth_perform(t_int *w) {
    auto *in = reinterpret_cast<const t_sample *>(w[1]);
    auto *out = reinterpret_cast<t_sample *>(w[2]);
    auto n = static_cast<size_t>(w[3]);
    // The hold is chosen by a mask on the bits rather than a branch, which a signal of mixed
    // zeros and values would keep mispredicting.
    uint32_t held = 0;
    for (size_t i = 0; i < n; ++i) {
        const t_sample x = in[i];  // read before the write: the output may be the input
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        const uint32_t keep = 0u - static_cast<uint32_t>(x != 0);
        held = (bits & keep) | (held & ~keep);
        std::memcpy(&out[i], &held, sizeof held);
    }
    return w + 4;
}

static void blocksmooth_dsp(t_blocksmooth *, t_signal **sp) {
    dsp_add(blocksmooth_perform, 3, sp[0]->s_vec, sp[1]->s_vec, (t_int)sp[0]->s_n);
}

VORLANE_SETUP void blocksmooth_tilde_setup() {
    blocksmooth_class =
        vl::signal_class<t_blocksmooth>(name, blocksmooth_new, blocksmooth_dsp, A_NULL);
}
