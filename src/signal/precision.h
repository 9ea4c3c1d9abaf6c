// rounder~ and trunc~: a signal quantized to a number of decimal digits. The two classes share
// the precision rule and the class itself; they differ only in how a scaled sample is made a
// whole number, which each unit supplies.
#pragma once

#include "numeric.h"
#include "pdclass.h"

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

// `Whole` makes a sample a whole number; a sample outside the 32-bit integer range (already
// whole at that magnitude) and a NaN come back as they are.
template <float (*Whole)(float)>
struct Quantizer {
    struct Object {
        t_object obj;
        t_float main_float;
        Precision precision;
    };
    static inline t_class *signal_form;

    static void *create(t_symbol *, int argc, t_atom *argv) {
        auto *x = reinterpret_cast<Object *>(pd_new(signal_form));
        x->precision.set(argc ? atom_getfloatarg(0, argc, argv) : 0);
        inlet_new(&x->obj, &x->obj.ob_pd, &s_float, gensym("precision"));
        outlet_new(&x->obj, &s_signal);
        return x;
    }
    static void set_precision(Object *x, t_floatarg p) { x->precision.set(p); }

    static float quantize(float x, t_float multiplier, t_float reciprocal) {
        const float scaled = x * multiplier;
        // A sample this large (above FLT_MAX / multiplier) has no finite scaled value, and is a
        // whole number many times over: it is kept rather than turned into an infinity.
        if (Absolute(scaled) == INFINITY) return x;
        return Whole(scaled) * reciprocal;
    }
    static t_int *perform(t_int *w) {
        auto *in = reinterpret_cast<const t_sample *>(w[1]);
        auto *out = reinterpret_cast<t_sample *>(w[2]);
        auto n = static_cast<size_t>(w[3]);
        const Precision p = reinterpret_cast<const Object *>(w[4])->precision;
        if (p.digits == 0) {
            for (size_t k = 0; k < n; ++k) out[k] = Whole(in[k]);
        } else if (p.digits == 8) {
            for (size_t k = 0; k < n; ++k) out[k] = in[k];
        } else {
            for (size_t k = 0; k < n; ++k) out[k] = quantize(in[k], p.multiplier, p.reciprocal);
        }
        return w + 5;
    }
    static void dsp(Object *x, t_signal **sp) {
        dsp_add(perform, 4, sp[0]->s_vec, sp[1]->s_vec, (t_int)sp[0]->s_n, x);
    }
    static void setup(const char *name) {
        signal_form = signal_class(name, create, dsp, A_GIMME);
        add_method(signal_form, "precision", set_precision, A_FLOAT);
    }
};

}  // namespace vl
