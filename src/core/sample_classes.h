// Classes that are one function of a sample: a unit names the class and its kernel or function,
// these templates make it a class. Inputs are read before the output sample is written, so the
// host may hand the same memory to an input and the output.
#pragma once

#include "pdclass.h"
#include "sample_kernels.h"

namespace vl {

// One signal in, one out: out[k] = f(in[k]) through kernel K (sample_kernels.h). Keyed by the
// class name as well, so that two classes made from one kernel stay two classes.
template <const char *Name, class K>
struct SampleMap {
    struct Object {
        t_object obj;
        t_float main_float;
    };
    static inline t_class *signal_form;
    static inline BlockRoutine<K> block;

    static void *create() {
        auto *x = reinterpret_cast<Object *>(pd_new(signal_form));
        outlet_new(&x->obj, &s_signal);
        return x;
    }
    static t_int *perform(t_int *w) {
        auto *in = reinterpret_cast<const t_sample *>(w[1]);
        auto *out = reinterpret_cast<t_sample *>(w[2]);
        block(K{}, in, out, static_cast<size_t>(w[3]));
        return w + 4;
    }
    static void dsp(Object *, t_signal **sp) {
        dsp_add(perform, 3, sp[0]->s_vec, sp[1]->s_vec, (t_int)sp[0]->s_n);
    }
    static t_class *setup() {
        block = KernelVariants<K>::chosen();
        signal_form = signal_class(Name, create, dsp, A_NULL);
        return signal_form;
    }
};

// How a twin tells that surplus creation arguments were ignored.
using SurplusNotice = void (*)(const char *name);

// Two operands: out[k] = F(a[k], b[k]). Without creation arguments b is a signal inlet; with
// them b is a float inlet set from the first argument, read once per block. Keyed by the class
// name as well as the function.
template <const char *Name, float (*F)(float, float)>
struct Operator {
    struct Object {
        t_object obj;
        t_float main_float;
        t_float right_operand;
    };
    static inline t_class *signal_form, *arg_form;
    static inline SurplusNotice surplus;

    static void *create(t_symbol *, int argc, t_atom *argv) {
        if (argc > 1) surplus(Name);
        auto *x = reinterpret_cast<Object *>(pd_new(argc ? arg_form : signal_form));
        if (argc) {
            floatinlet_new(&x->obj, &x->right_operand);
            x->right_operand = atom_getfloatarg(0, argc, argv);
        } else {
            signalinlet_new(&x->obj, x->right_operand);
        }
        outlet_new(&x->obj, &s_signal);
        return x;
    }
    static t_int *perform(t_int *w) {
        auto *a = reinterpret_cast<const t_sample *>(w[1]);
        auto *b = reinterpret_cast<const t_sample *>(w[2]);
        auto *out = reinterpret_cast<t_sample *>(w[3]);
        auto n = static_cast<size_t>(w[4]);
        for (size_t k = 0; k < n; ++k) out[k] = F(a[k], b[k]);
        return w + 5;
    }
    static t_int *arg_perform(t_int *w) {
        auto *a = reinterpret_cast<const t_sample *>(w[1]);
        const t_float b = *reinterpret_cast<const t_float *>(w[2]);
        auto *out = reinterpret_cast<t_sample *>(w[3]);
        auto n = static_cast<size_t>(w[4]);
        for (size_t k = 0; k < n; ++k) out[k] = F(a[k], b);
        return w + 5;
    }
    static void dsp(Object *, t_signal **sp) {
        dsp_add(perform, 4, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, (t_int)sp[0]->s_n);
    }
    static void arg_dsp(Object *x, t_signal **sp) {
        dsp_add(arg_perform, 4, sp[0]->s_vec, &x->right_operand, sp[1]->s_vec, (t_int)sp[0]->s_n);
    }
    static void setup(SurplusNotice notice = post_extra_arguments) {
        surplus = notice;
        signal_form = signal_class(Name, create, dsp, A_GIMME);
        arg_form = arg_twin_class(Name, arg_dsp);
    }
};

}  // namespace vl
