// Classes that are one function of a bin, or of two spectra: a unit supplies the function, these
// templates make it a class. Every bin k = 0 ... N-1 is treated alike; the function reads all of
// its inputs at k before anything is written at k, so the host may hand an input's memory to an
// output (it pairs them crosswise: the first outlet gets the last inlet's buffer).
#pragma once

#include <type_traits>

#include "numeric.h"
#include "pdclass.h"
#include "sample_kernels.h"

namespace vl {

// What a bin function knows besides its inputs.
struct Bin {
    float k;        // the bin number
    float n;        // the block size N
    float rate;     // the sample rate S the host reported at "dsp"
    float overlap;  // the overlap factor V, read at every block; 1 in classes without one
};

// What a class has besides its signal inlets and outlets.
enum BinOptions : unsigned {
    plain = 0,
    overlap = 1,        // a rightmost inlet forwarding floats as "overlap", and the creation argument
    history = 2,        // one float per bin kept from block to block, zeroed at every "dsp"
    any_arguments = 4,  // registered with a list of arguments, which it ignores
};

namespace bin_detail {

// The shape of a bin function: one or two signals in, one or two out, and whether the bin's
// history follows the inputs (by reference). One outlet is the result; two are the trailing
// references.
template <class Signature> struct Shape;
template <class... Args> struct Shape<float(const Bin &, Args...)> {
    static constexpr int outputs = 1;
    static constexpr int arity = sizeof...(Args);
};
template <class... Args> struct Shape<void(const Bin &, Args...)> {
    static constexpr int outputs = 2;
    static constexpr int arity = sizeof...(Args) - 2;
};

}  // namespace bin_detail

// A class from one bin function F:
//   float F(const Bin &, float in [, float &history])                           one in, one out
//   float F(const Bin &, float a, float b)                                       two in, one out
//   void  F(const Bin &, float a, float b [, float &history], float &o0, float &o1)  two in, two out
// Then, if given, is a per-sample kernel of sample_kernels.h applied to the first outlet after F:
// for a last step that has a vectorized kernel of its own.
template <auto F, unsigned options = plain, class Then = void>
struct BinMap {
    using Signature = std::remove_pointer_t<decltype(F)>;
    static constexpr bool has_overlap = options & overlap;
    static constexpr bool has_history = options & history;
    static constexpr int outputs = bin_detail::Shape<Signature>::outputs;
    static constexpr int inputs = bin_detail::Shape<Signature>::arity - (has_history ? 1 : 0);
    static_assert(inputs == 1 || inputs == 2, "a bin function takes one or two inputs");

    struct Object {
        t_object obj;
        t_float main_float;
        t_float second_float;  // the second signal inlet's initial scalar, 0
        t_float overlap_factor;
        t_float rate;
        BlockBuffer bins;  // the history
    };
    static inline t_class *signal_form;
    static inline const char *name;
    using ThenKernel = std::conditional_t<std::is_void_v<Then>, kernels::Neg, Then>;
    static inline BlockRoutine<ThenKernel> then_block;

    static void set_overlap(Object *x, t_floatarg f) { x->overlap_factor = clamp_overlap(f); }

    static void *create(t_symbol *, int argc, t_atom *argv) {
        auto *x = reinterpret_cast<Object *>(pd_new(signal_form));
        if (inputs == 2) signalinlet_new(&x->obj, x->second_float);
        x->overlap_factor = 1;
        if (has_overlap) {
            inlet_new(&x->obj, &x->obj.ob_pd, &s_float, gensym("overlap"));
            if (argc) set_overlap(x, atom_getfloatarg(0, argc, argv));
        }
        for (int o = 0; o < outputs; ++o) outlet_new(&x->obj, &s_signal);
        return x;
    }
    static void *create_plain() { return create(nullptr, 0, nullptr); }
    static void destroy(Object *x) { x->bins.release(); }

    // Words: the inputs, the outputs, N, the object.
    static t_int *perform(t_int *w) {
        const t_sample *a = reinterpret_cast<const t_sample *>(w[1]);
        const t_sample *b = reinterpret_cast<const t_sample *>(w[inputs]);
        t_sample *o0 = reinterpret_cast<t_sample *>(w[inputs + 1]);
        t_sample *o1 = reinterpret_cast<t_sample *>(w[inputs + outputs]);
        const auto n = static_cast<size_t>(w[inputs + outputs + 1]);
        const auto *x = reinterpret_cast<const Object *>(w[inputs + outputs + 2]);
        Bin bin{0, static_cast<float>(n), x->rate, x->overlap_factor};
        t_sample *h = x->bins.data;
        for (size_t k = 0; k < n; ++k) {
            bin.k = static_cast<float>(k);
            if constexpr (outputs == 1 && inputs == 1 && has_history) o0[k] = F(bin, a[k], h[k]);
            else if constexpr (outputs == 1 && inputs == 1) o0[k] = F(bin, a[k]);
            else if constexpr (outputs == 1) o0[k] = F(bin, a[k], b[k]);
            else if constexpr (has_history) F(bin, a[k], b[k], h[k], o0[k], o1[k]);
            else F(bin, a[k], b[k], o0[k], o1[k]);
        }
        if constexpr (!std::is_void_v<Then>) then_block(ThenKernel{}, o0, o0, n);
        return w + inputs + outputs + 3;
    }

    static void dsp(Object *x, t_signal **sp) {
        const int n = sp[0]->s_n;
        x->rate = sp[0]->s_sr;
        if (has_history) {
            if (!x->bins.resize(static_cast<size_t>(n), x, name)) return;
            x->bins.clear();
        }
        if constexpr (inputs + outputs == 2)
            dsp_add(perform, 4, sp[0]->s_vec, sp[1]->s_vec, (t_int)n, x);
        else if constexpr (inputs + outputs == 3)
            dsp_add(perform, 5, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, (t_int)n, x);
        else
            dsp_add(perform, 6, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, (t_int)n, x);
    }

    static t_class *setup(const char *class_name) {
        name = class_name;
        if constexpr (!std::is_void_v<Then>) then_block = KernelVariants<ThenKernel>::chosen();
        void (*dtor)(Object *) = has_history ? destroy : nullptr;
        if (has_overlap || (options & any_arguments))
            signal_form = signal_class(class_name, create, dsp, A_GIMME, dtor);
        else
            signal_form = signal_class(class_name, create_plain, dsp, A_NULL, dtor);
        if (has_overlap) add_method(signal_form, "overlap", set_overlap, A_FLOAT);
        return signal_form;
    }
};

// Two complex signals, or a complex signal and a complex constant: (re, im) = F(a, b). Without
// creation arguments the second operand comes through two signal inlets; with them it is the
// constant, set from the first two arguments (a symbol reads as 0) and by two float inlets, and
// read once per block. ArgF serves the argument form, for operations that treat a constant
// divisor differently.
template <ComplexValue (*F)(ComplexValue, ComplexValue), ComplexValue (*ArgF)(ComplexValue, ComplexValue) = F>
struct ComplexOperator {
    struct Object {
        t_object obj;
        t_float main_float;
        t_float imag_float;  // the first imaginary inlet's initial scalar, 0
        t_float second_real, second_imag;  // signal form: initial scalars; argument form: the constant
    };
    static inline t_class *signal_form, *arg_form;
    static inline const char *name;

    static void *create(t_symbol *, int argc, t_atom *argv) {
        if (argc > 2) post_extra_arguments(name);
        auto *x = reinterpret_cast<Object *>(pd_new(argc ? arg_form : signal_form));
        signalinlet_new(&x->obj, x->imag_float);
        if (argc) {
            floatinlet_new(&x->obj, &x->second_real);
            floatinlet_new(&x->obj, &x->second_imag);
            x->second_real = atom_getfloatarg(0, argc, argv);
            x->second_imag = atom_getfloatarg(1, argc, argv);
        } else {
            signalinlet_new(&x->obj, x->second_real);
            signalinlet_new(&x->obj, x->second_imag);
        }
        outlet_new(&x->obj, &s_signal);
        outlet_new(&x->obj, &s_signal);
        return x;
    }

    // Words: first real, first imaginary, second real, second imaginary, real out, imaginary out, N.
    static t_int *perform(t_int *w) {
        auto *ar = reinterpret_cast<const t_sample *>(w[1]);
        auto *ai = reinterpret_cast<const t_sample *>(w[2]);
        auto *br = reinterpret_cast<const t_sample *>(w[3]);
        auto *bi = reinterpret_cast<const t_sample *>(w[4]);
        auto *re = reinterpret_cast<t_sample *>(w[5]);
        auto *im = reinterpret_cast<t_sample *>(w[6]);
        auto n = static_cast<size_t>(w[7]);
        for (size_t k = 0; k < n; ++k) {
            const ComplexValue v = F(ComplexValue{ar[k], ai[k]}, ComplexValue{br[k], bi[k]});
            re[k] = v.real;
            im[k] = v.imag;
        }
        return w + 8;
    }
    // Words: real, imaginary, the constant's real and imaginary parts (addresses), outputs, N.
    static t_int *arg_perform(t_int *w) {
        auto *ar = reinterpret_cast<const t_sample *>(w[1]);
        auto *ai = reinterpret_cast<const t_sample *>(w[2]);
        const ComplexValue b{*reinterpret_cast<const t_float *>(w[3]), *reinterpret_cast<const t_float *>(w[4])};
        auto *re = reinterpret_cast<t_sample *>(w[5]);
        auto *im = reinterpret_cast<t_sample *>(w[6]);
        auto n = static_cast<size_t>(w[7]);
        for (size_t k = 0; k < n; ++k) {
            const ComplexValue v = ArgF(ComplexValue{ar[k], ai[k]}, b);
            re[k] = v.real;
            im[k] = v.imag;
        }
        return w + 8;
    }
    static void dsp(Object *, t_signal **sp) {
        dsp_add(perform, 7, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, sp[4]->s_vec,
                sp[5]->s_vec, (t_int)sp[0]->s_n);
    }
    static void arg_dsp(Object *x, t_signal **sp) {
        dsp_add(arg_perform, 7, sp[0]->s_vec, sp[1]->s_vec, &x->second_real, &x->second_imag,
                sp[2]->s_vec, sp[3]->s_vec, (t_int)sp[0]->s_n);
    }
    static void setup(const char *class_name) {
        name = class_name;
        signal_form = signal_class(class_name, create, dsp, A_GIMME);
        arg_form = arg_twin_class(class_name, arg_dsp);
    }
};

}  // namespace vl
