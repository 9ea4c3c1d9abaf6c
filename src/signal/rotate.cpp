// rotate~: rotates each block circularly: input sample i goes to output place (i + R) mod N,
// with R the whole part of the rotation's first sample of the block (signal form) or of the
// float inlet (argument form, made by any creation argument). NaN and infinities rotate by 0;
// finite amounts beyond the 64-bit range rotate by their exact remainder modulo N.
#include <cmath>
#include <cstring>

#include "numeric.h"
#include "pdclass.h"

struct t_rotate {
    t_object obj;
    t_float main_float;
    t_float rotation;
    vl::BlockBuffer scratch;
};

static t_class *rotate_class, *rotate_arg_class;
static constexpr char name[] = "rotate~";

static void *rotate_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_rotate *>(pd_new(argc ? rotate_arg_class : rotate_class));
    if (argc) {
        floatinlet_new(&x->obj, &x->rotation);
        x->rotation = atom_getfloatarg(0, argc, argv);
        if (argc > 1) vl::post_extra_arguments(name);
    } else {
        signalinlet_new(&x->obj, x->rotation);
    }
    outlet_new(&x->obj, &s_signal);
    return x;
}

static void rotate_free(t_rotate *x) { x->scratch.release(); }

// The amount's whole part, reduced to below n in magnitude so that no amount, however large,
// meets an out-of-range conversion; fmod is exact, so ordinary amounts keep their remainder.
static int64_t rotation_shift(t_float amount, int64_t n) {
    if (!std::isfinite(amount)) return 0;
    return static_cast<int64_t>(std::fmod(std::trunc(static_cast<double>(amount)), static_cast<double>(n)));
}

// Separate memory takes the two rotated pieces straight from the input; shared memory (the
// host's usual choice) is rotated in place through the scratch block.
static void rotate_rotate(const t_sample *in, t_float amount, t_sample *scratch, t_sample *out, int64_t n) {
    if (in == out) return RotateArray(out, scratch, rotation_shift(amount, n), n);
    int64_t shift = rotation_shift(amount, n);
    if (shift < 0) shift += n;
    const auto head = static_cast<size_t>(n - shift), tail = static_cast<size_t>(shift);
    std::memcpy(out + tail, in, head * sizeof(t_sample));
    std::memcpy(out, in + head, tail * sizeof(t_sample));
}

// Words: input, rotation source, scratch, output, N. The rotation is read before the output is
// written: the host may give the rotation signal's memory to the output.
static t_int *rotate_perform(t_int *w) {
    const t_float amount = *reinterpret_cast<const t_sample *>(w[2]);
    rotate_rotate(reinterpret_cast<const t_sample *>(w[1]), amount, reinterpret_cast<t_sample *>(w[3]),
                  reinterpret_cast<t_sample *>(w[4]), static_cast<int64_t>(w[5]));
    return w + 6;
}

static void rotate_add(t_rotate *x, t_sample *in, t_sample *rotation_source, t_sample *out, int n) {
    if (!x->scratch.resize(static_cast<size_t>(n), x, name)) return;
    dsp_add(rotate_perform, 5, in, rotation_source, x->scratch.data, out, (t_int)n);
}

static void rotate_dsp(t_rotate *x, t_signal **sp) {
    rotate_add(x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[0]->s_n);
}

static void rotate_arg_dsp(t_rotate *x, t_signal **sp) {
    rotate_add(x, sp[0]->s_vec, &x->rotation, sp[1]->s_vec, sp[0]->s_n);
}

VORLANE_SETUP void rotate_tilde_setup() {
    rotate_class = vl::signal_class<t_rotate>(name, rotate_new, rotate_dsp, A_GIMME, rotate_free);
    rotate_arg_class = vl::arg_twin_class<t_rotate>(name, rotate_arg_dsp, rotate_free);
}
