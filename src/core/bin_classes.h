// Classes that are one function of a bin, or of two spectra: a unit supplies the function, these
// templates make it a class. Every bin k = 0 ... N-1 is treated alike; the function reads all of
// its inputs at k before anything is written at k, so the host may hand an input's memory to an
// output (it pairs them crosswise: the first outlet gets the last inlet's buffer).
#pragma once

#include <type_traits>

#include "numeric.h"
#include "pdclass.h"
#include "pair_kernels.h"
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

// A class of bins: `inputs` signals in, `outputs` out, and the options. Run computes a block:
//   static void setup();  // at class setup, to choose among its builds
//   static void run(const Bin &, const float *in..., float *history, float *out..., size_t n);
// with the Bin's k at 0; history is null without that option.
template <const char *Name, int inputs, int outputs, unsigned options, class Run>
struct BinClass {
    static constexpr bool has_overlap = options & overlap;
    static constexpr bool has_history = options & history;

    struct Object {
        t_object obj;
        t_float main_float;
        t_float second_float;  // the second signal inlet's initial scalar, 0
        t_float overlap_factor;
        t_float rate;
        BlockBuffer bins;  // the history
    };
    static inline t_class *signal_form;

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
        const auto signal = [w](int i) { return reinterpret_cast<t_sample *>(w[i]); };
        const auto n = static_cast<size_t>(w[inputs + outputs + 1]);
        const auto *x = reinterpret_cast<const Object *>(w[inputs + outputs + 2]);
        const Bin bin{0, static_cast<float>(n), x->rate, x->overlap_factor};
        float *kept = x->bins.data;
        if constexpr (inputs == 1) Run::run(bin, signal(1), kept, signal(2), n);
        else if constexpr (outputs == 1) Run::run(bin, signal(1), signal(2), kept, signal(3), n);
        else Run::run(bin, signal(1), signal(2), kept, signal(3), signal(4), n);
        return w + inputs + outputs + 3;
    }

    static void dsp(Object *x, t_signal **sp) {
        const int n = sp[0]->s_n;
        x->rate = sp[0]->s_sr;
        if (has_history) {
            if (!x->bins.resize(static_cast<size_t>(n), x, Name)) return;
            x->bins.clear();
        }
        if constexpr (inputs + outputs == 2)
            dsp_add(perform, 4, sp[0]->s_vec, sp[1]->s_vec, (t_int)n, x);
        else if constexpr (inputs + outputs == 3)
            dsp_add(perform, 5, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, (t_int)n, x);
        else
            dsp_add(perform, 6, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, (t_int)n, x);
    }

    static t_class *setup() {
        Run::setup();
        void (*dtor)(Object *) = has_history ? destroy : nullptr;
        if (has_overlap || (options & any_arguments))
            signal_form = signal_class(Name, create, dsp, A_GIMME, dtor);
        else
            signal_form = signal_class(Name, create_plain, dsp, A_NULL, dtor);
        if (has_overlap) add_method(signal_form, "overlap", set_overlap, A_FLOAT);
        return signal_form;
    }
};

// The build of a per-sample kernel that the processor runs best.
template <class K> struct ChosenBuild {
    static inline BlockRoutine<K> routine;
};

// Run for one output: out = F(bin, inputs [, history]) at every bin, then, if given, the
// per-sample kernel Last of sample_kernels.h over the block in place.
template <auto F, bool with_history, class Last> struct EachBinToOne {
    static void setup() {
        if constexpr (!std::is_void_v<Last>) ChosenBuild<Last>::routine = KernelVariants<Last>::chosen();
    }
    // out[k] = value(bin with its k, k)
    template <class Value> static void fill(Bin bin, float *out, size_t n, Value value) {
        for (size_t k = 0; k < n; ++k) {
            bin.k = static_cast<float>(k);
            out[k] = value(bin, k);
        }
        if constexpr (!std::is_void_v<Last>) ChosenBuild<Last>::routine(Last{}, out, out, n);
    }
    static void run(const Bin &bin, const float *in, float *h, float *out, size_t n) {
        fill(bin, out, n, [&](const Bin &here, size_t k) {
            if constexpr (with_history) return F(here, in[k], h[k]);
            else return F(here, in[k]);
        });
    }
    static void run(const Bin &bin, const float *a, const float *b, float *h, float *out, size_t n) {
        fill(bin, out, n, [&](const Bin &here, size_t k) {
            if constexpr (with_history) return F(here, a[k], b[k], h[k]);
            else return F(here, a[k], b[k]);
        });
    }
};

// Run for two outputs: F(bin, a, b [, history], o0, o1) at every bin.
template <auto F, bool with_history> struct EachBinToTwo {
    static void setup() {}
    static void run(Bin bin, const float *a, const float *b, float *h, float *o0, float *o1, size_t n) {
        for (size_t k = 0; k < n; ++k) {
            bin.k = static_cast<float>(k);
            if constexpr (with_history) F(bin, a[k], b[k], h[k], o0[k], o1[k]);
            else F(bin, a[k], b[k], o0[k], o1[k]);
        }
    }
};

}  // namespace bin_detail

// One template per shape, each keyed by the class name as well, so that two classes made from
// one function stay two classes. With the `history` option F takes the bin's history, by
// reference, after its inputs. Last, where a shape has one, is a per-sample kernel of
// sample_kernels.h run over the output after F: a last step with a vectorized kernel of its own.

// One bin in, one out: float F(const Bin &, float in [, float &history]).
template <const char *Name, auto F, unsigned options = plain, class Last = void>
using BinToBin =
    bin_detail::BinClass<Name, 1, 1, options, bin_detail::EachBinToOne<F, (options & history) != 0, Last>>;

// Two bins in, one out: float F(const Bin &, float a, float b [, float &history]).
template <const char *Name, auto F, unsigned options = plain, class Last = void>
using PairToBin =
    bin_detail::BinClass<Name, 2, 1, options, bin_detail::EachBinToOne<F, (options & history) != 0, Last>>;

// Two bins in, two out: void F(const Bin &, float a, float b [, float &history], float &o0, float &o1).
template <const char *Name, auto F, unsigned options = plain>
using PairToPair =
    bin_detail::BinClass<Name, 2, 2, options, bin_detail::EachBinToTwo<F, (options & history) != 0>>;

// The two-input shapes with the whole block computed by the unit's Run (as for BinClass), for a
// unit whose vectorized routine gives the bits of a function per bin faster.
template <const char *Name, class Run, unsigned options = plain>
using PairBlockToBin = bin_detail::BinClass<Name, 2, 1, options, Run>;
template <const char *Name, class Run, unsigned options = plain>
using PairBlockToPair = bin_detail::BinClass<Name, 2, 2, options, Run>;

// A Run of PairBlockToBin from a pair kernel K of pair_kernels.h: out = K(a, b), its best build.
template <class K> struct PairKernelBlock {
    static inline PairRoutine<K> routine;
    static void setup() { routine = PairKernelVariants<K>::chosen(); }
    static void run(const Bin &, const float *a, const float *b, float *, float *out, size_t n) {
        routine(K{}, a, b, out, n);
    }
};

// Two complex signals, or a complex signal and a complex constant: (re, im) = F(a, b). Without
// creation arguments the second operand comes through two signal inlets; with them it is the
// constant, set from the first two arguments (a symbol reads as 0) and by two float inlets, and
// read once per block. ArgF serves the argument form, for operations that treat a constant
// divisor differently. Keyed by the class name as well as the functions.
template <const char *Name, ComplexValue (*F)(ComplexValue, ComplexValue),
          ComplexValue (*ArgF)(ComplexValue, ComplexValue) = F>
struct ComplexOperator {
    struct Object {
        t_object obj;
        t_float main_float;
        t_float imag_float;  // the first imaginary inlet's initial scalar, 0
        t_float second_real, second_imag;  // signal form: initial scalars; argument form: the constant
    };
    static inline t_class *signal_form, *arg_form;

    static void *create(t_symbol *, int argc, t_atom *argv) {
        if (argc > 2) post_extra_arguments(Name);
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
    static void setup() {
        signal_form = signal_class(Name, create, dsp, A_GIMME);
        arg_form = arg_twin_class(Name, arg_dsp);
    }
};

}  // namespace vl
