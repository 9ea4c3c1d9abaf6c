// rounder~ and trunc~: a signal quantized to a number of decimal digits. The two classes share
// the precision rule and the class itself; they differ only in how a scaled sample is made a
// whole number, which each unit supplies.
#pragma once

#include <cstring>

#include "pdclass.h"
#include "sample_kernels.h"

namespace vl {

// The precision in use: `digits` 0 gives whole numbers, 8 leaves the signal as it is, anything
// between scales by `multiplier`, makes the result whole and scales back by `reciprocal`. The
// factors are worked out once, when the precision is set.
struct Precision {
    int digits;
    t_float multiplier;  // 10 to the power ceil(p)
    t_float reciprocal;  // 1 / multiplier, in float

    void set(t_float p) {
        if (p < 0) {
            digits = 0;  // the factors stay as they were
        } else if (p > 8) {
            digits = 8;
        } else if (!(p > 0)) {
            digits = 0;  // p = 0, and also a NaN p, which then means whole numbers as a negative one does
        } else {
            digits = static_cast<int>(p);
            if (p < 8) {
                multiplier = 10;
                for (int counter = 1; counter < p; ++counter) multiplier *= 10;
                reciprocal = 1 / multiplier;
            }
        }
    }
};

// `Whole` makes eight samples whole numbers (sample_kernels.h); a sample outside the 32-bit integer
// range (already whole at that magnitude) and a NaN come back as they are. Keyed by the class
// name as well.
template <const char *Name, f8 (*Whole)(f8)>
struct Quantizer {
    struct Object {
        t_object obj;
        t_float main_float;
        Precision precision;
    };
    using WholeNumbers = kernels::WholeNumbers<Whole>;
    using Decimals = kernels::Decimals<Whole>;
    static inline t_class *signal_form;
    static inline BlockRoutine<WholeNumbers> whole_block;
    static inline BlockRoutine<Decimals> decimals_block;

    static void *create(t_symbol *, int argc, t_atom *argv) {
        auto *x = reinterpret_cast<Object *>(pd_new(signal_form));
        x->precision.set(argc ? atom_getfloatarg(0, argc, argv) : 0);
        inlet_new(&x->obj, &x->obj.ob_pd, &s_float, gensym("precision"));
        outlet_new(&x->obj, &s_signal);
        return x;
    }
    static void set_precision(Object *x, t_floatarg p) { x->precision.set(p); }

    static t_int *perform(t_int *w) {
        auto *in = reinterpret_cast<const t_sample *>(w[1]);
        auto *out = reinterpret_cast<t_sample *>(w[2]);
        auto n = static_cast<size_t>(w[3]);
        const Precision p = reinterpret_cast<const Object *>(w[4])->precision;
        if (p.digits == 0) whole_block(WholeNumbers{}, in, out, n);
        else if (p.digits == 8) std::memmove(out, in, n * sizeof(t_sample));
        else decimals_block(Decimals{p.multiplier, p.reciprocal}, in, out, n);
        return w + 5;
    }
    static void dsp(Object *x, t_signal **sp) {
        dsp_add(perform, 4, sp[0]->s_vec, sp[1]->s_vec, (t_int)sp[0]->s_n, x);
    }
    static void setup() {
        whole_block = KernelVariants<WholeNumbers>::chosen();
        decimals_block = KernelVariants<Decimals>::chosen();
        signal_form = signal_class(Name, create, dsp, A_GIMME);
        add_method(signal_form, "precision", set_precision, A_FLOAT);
    }
};

}  // namespace vl
