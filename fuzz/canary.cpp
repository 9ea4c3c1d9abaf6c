// [vlcanary~ FAULT]: a signal object with one deliberate fault, built like the library under test,
// so that the suite's self-test can show that each kind of fault is caught and told apart:
//   overflow  reads and writes one sample past its vectors
//   leak      loses a block of memory at every creation
//   cast      converts an out-of-range float to an integer
//   uninit    outputs memory it never wrote
//   hang      never returns from its perform routine
//   crash     writes through a null pointer
#include <m_pd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

struct Canary {
    t_object obj;
    t_float main_float;
    t_symbol *fault;
    t_sample *unset;
};
static t_class *canary_class;

static bool is(const Canary *x, const char *fault) { return !std::strcmp(x->fault->s_name, fault); }

static t_int *canary_perform(t_int *w) {
    auto *x = reinterpret_cast<Canary *>(w[1]);
    auto *in = reinterpret_cast<t_sample *>(w[2]);
    auto *out = reinterpret_cast<t_sample *>(w[3]);
    auto n = static_cast<size_t>(w[4]);
    volatile float huge = in[0] + 1e30f;
    volatile uintptr_t unmapped = 16;  // not null, which the undefined-behaviour checks would catch first
    if (is(x, "overflow")) out[n] = in[n];
    else if (is(x, "cast")) out[0] = static_cast<float>(static_cast<int>(huge));
    else if (is(x, "uninit")) std::memcpy(out, x->unset, n * sizeof(t_sample));
    else if (is(x, "hang")) for (volatile unsigned spin = 0;; spin = spin + 1) {}
    else if (is(x, "crash")) *reinterpret_cast<volatile int *>(unmapped) = 1;
    return w + 5;
}

static void canary_dsp(Canary *x, t_signal **sp) {
    std::free(x->unset);
    x->unset = static_cast<t_sample *>(std::malloc(sp[0]->s_n * sizeof(t_sample)));
    dsp_add(canary_perform, 4, x, sp[0]->s_vec, sp[1]->s_vec, (t_int)sp[0]->s_n);
}

static void *canary_new(t_symbol *fault) {
    auto *x = reinterpret_cast<Canary *>(pd_new(canary_class));
    x->fault = fault;
    if (is(x, "leak")) {
        volatile char *lost = static_cast<char *>(std::malloc(100));
        lost[0] = 1;
    }
    outlet_new(&x->obj, &s_signal);
    return x;
}

static void canary_free(Canary *x) { std::free(x->unset); }

extern "C" __attribute__((visibility("default"))) void vlcanary_setup() {
    canary_class = class_new(gensym("vlcanary~"), reinterpret_cast<t_newmethod>(reinterpret_cast<t_method>(canary_new)),
                             reinterpret_cast<t_method>(canary_free), sizeof(Canary), CLASS_DEFAULT,
                             A_DEFSYMBOL, A_NULL);
    class_domainsignalin(canary_class, offsetof(Canary, main_float));
    class_addmethod(canary_class, reinterpret_cast<t_method>(canary_dsp), gensym("dsp"), A_CANT, A_NULL);
}
