// windower: writes one of sixteen window shapes, chosen by name, over every element of a named
// host array, at the array's own length. A shape message selects the shape (and its parameter,
// clamped, or its default when none is given) and fills; bang and any other selector refill with
// the current shape; "set" names the array without writing. Each formula follows its documented
// precision step by step. Two cases the formulas leave undefined: a one-element array gets 1 (the
// value every shape takes at its centre), and a symbol (or NaN) where the parameter belongs
// counts as no parameter.
#include <cmath>
#include <cstring>

#include "numeric.h"
#include "pdclass.h"

struct t_windower {
    t_object obj;
    int64_t shape;
    t_symbol *array_name;
    t_float tukey_ratio;
    t_float gauss_sigma;
    t_float blackman_alpha;
    t_float kaiser_alpha;
    t_float poisson_alpha;
    t_float hann_poisson_alpha;
};

static t_class *windower_class;
static const char *const name = "windower";

namespace {

enum Code : int64_t {
    rectangle, hann, hamming, tukey, cosine, lanczos, triangle, gaussian, bartlett_hann,
    kaiser, nuttall, blackman, blackman_harris, blackman_nuttall, poisson, hann_poisson,
};

struct Shape {
    const char *selector;
    int64_t code;
    t_float t_windower::*slot;  // null: the shape takes no parameter
    float fallback, low, high;  // default and clamp of the parameter
};

const Shape shapes[] = {
    {"rectangle", rectangle, nullptr, 0, 0, 0},
    {"hann", hann, nullptr, 0, 0, 0},
    {"hanning", hann, nullptr, 0, 0, 0},
    {"hamming", hamming, nullptr, 0, 0, 0},
    {"tukey", tukey, &t_windower::tukey_ratio, 0.5f, FLT_MIN, 1.0f},
    {"cosine", cosine, nullptr, 0, 0, 0},
    {"sine", cosine, nullptr, 0, 0, 0},
    {"lanczos", lanczos, nullptr, 0, 0, 0},
    {"triangle", triangle, nullptr, 0, 0, 0},
    {"bartlett", triangle, nullptr, 0, 0, 0},
    {"gaussian", gaussian, &t_windower::gauss_sigma, 0.25f, FLT_MIN, 0.5f},
    {"bartlett-hann", bartlett_hann, nullptr, 0, 0, 0},
    {"blackman", blackman, &t_windower::blackman_alpha, 0.16f, 0.0f, 0.25f},
    {"kaiser", kaiser, &t_windower::kaiser_alpha, 3.0f, 0.66666597f, 4.75f},
    {"nuttall", nuttall, nullptr, 0, 0, 0},
    {"blackman-harris", blackman_harris, nullptr, 0, 0, 0},
    {"blackman-nuttall", blackman_nuttall, nullptr, 0, 0, 0},
    {"poisson", poisson, &t_windower::poisson_alpha, 1.0f, 0.0f, FLT_MAX},
    {"hann-poisson", hann_poisson, &t_windower::hann_poisson_alpha, 1.0f, 0.0f, FLT_MAX},
};

constexpr double two_pi = 6.283185307179586, four_pi = 12.566370614359172, six_pi = 18.84955592153876;
constexpr double pi = 3.141592653589793, half_pi = 1.5707963267948966;
constexpr float e = 2.7182817f;

// c_k: the float cosine of k 2 pi i / M, the angle taken in double and rounded to float.
inline float harmonic(double k_two_pi, float i, float m) {
    return Cosine(static_cast<float>(k_two_pi * static_cast<double>(i) / static_cast<double>(m)));
}

float tukey_value(float i, float m, float r) {
    const float rm = r * m, rm_half = rm / 2.0f;
    if (0.0f <= i && i <= rm_half) {
        const double angle = pi * (2.0 * static_cast<double>(i) / static_cast<double>(rm) - 1.0);
        return 0.5f * (1.0f + Cosine(static_cast<float>(angle)));
    }
    if (i <= (1.0f - r / 2.0f) * m) return 1.0f;
    const double angle =
        pi * (2.0 * static_cast<double>(i) / static_cast<double>(rm) - 2.0 / static_cast<double>(r) + 1.0);
    return 0.5f * (1.0f + Cosine(static_cast<float>(angle)));
}

// w(i) of a shape for M = S - 1 > 0; every step in float unless the formula says double.
float window_value(const t_windower *x, float i, float m) {
    const float half = 0.5f * m, d = Absolute(i - half);
    switch (x->shape) {
        case hann: return 0.5f * (1.0f - harmonic(two_pi, i, m));
        case hamming: return static_cast<float>(0.54 - 0.46 * static_cast<double>(harmonic(two_pi, i, m)));
        case tukey: return tukey_value(i, m, x->tukey_ratio);
        case cosine:
            return Cosine(static_cast<float>(static_cast<double>(i) * pi / static_cast<double>(m) - half_pi));
        case lanczos: {
            const float t = 2.0f * i / m - 1.0f;
            return t == 0.0f ? 1.0f : NormalizedSinc(t);
        }
        case triangle: return (half - d) * (2.0f / m);
        case gaussian: {
            const float q = (i - half) / (half * x->gauss_sigma);
            return Power(e, -0.5f * (q * q));
        }
        case bartlett_hann: {
            // The products in float, their sum in double.
            const float slope = 0.48f * Absolute(i / m - 0.5f), wave = 0.38f * harmonic(two_pi, i, m);
            return static_cast<float>(0.62 - static_cast<double>(slope) - static_cast<double>(wave));
        }
        case kaiser: {
            const double beta = static_cast<double>(x->kaiser_alpha) * pi;
            const float t = 2.0f * i / m - 1.0f;
            const float arg = static_cast<float>(static_cast<double>(SquareRoot(1.0f - t * t)) * beta);
            return BesselI0(arg) / BesselI0(static_cast<float>(beta));
        }
        case nuttall:
            return 0.355768f - 0.487396f * harmonic(two_pi, i, m) + 0.144232f * harmonic(four_pi, i, m) -
                   0.012604f * harmonic(six_pi, i, m);
        case blackman: {
            const float a = x->blackman_alpha;
            return (1.0f - a) * 0.5f - 0.5f * harmonic(two_pi, i, m) + 0.5f * a * harmonic(four_pi, i, m);
        }
        case blackman_harris:
            return 0.35875f - 0.48829f * harmonic(two_pi, i, m) + 0.14128f * harmonic(four_pi, i, m) -
                   0.01168f * harmonic(six_pi, i, m);
        case blackman_nuttall:
            return 0.3635819f - 0.4891775f * harmonic(two_pi, i, m) + 0.1365995f * harmonic(four_pi, i, m) -
                   0.0106411f * harmonic(six_pi, i, m);
        case poisson: return Power(e, (1.0f / (m / (2.0f * x->poisson_alpha))) * -d);
        case hann_poisson: {
            // The products in double; exp takes (and gives) a float, as everywhere.
            const float decay = Power(e, (1.0f / (m / (2.0f * x->hann_poisson_alpha))) * -d);
            return static_cast<float>(static_cast<double>(1.0f - harmonic(two_pi, i, m)) * 0.5 *
                                      static_cast<double>(decay));
        }
        default: return 1.0f;  // the rectangle
    }
}

}  // namespace

static void windower_fill_array(t_windower *x) {
    t_garray *array;
    t_word *words;
    int size = 0;
    if (!vl::find_array(x, name, x->array_name, array, words, size)) return;
    const float m = static_cast<float>(size) - 1.0f;
    if (size == 1) words[0].w_float = 1.0f;  // every formula would divide 0 by 0
    else
        for (int i = 0; i < size; ++i) words[i].w_float = window_value(x, static_cast<float>(i), m);
    garray_redraw(array);
}

static void windower_bang(t_windower *x) { windower_fill_array(x); }

static void windower_set(t_windower *x, int argc, t_atom *argv) {
    if (vl::is_symbol(argc, argv, 0)) x->array_name = argv[0].a_w.w_symbol;
    else pd_error(x, "%s: set: invalid argument type", name);
    if (argc > 1) pd_error(x, "%s: set: extra arguments ignored", name);
}

// Every selector: "set", a shape, or anything else (which only refills).
static void windower_message_parse(t_windower *x, t_symbol *s, int argc, t_atom *argv) {
    if (s == gensym("set")) return windower_set(x, argc, argv);
    for (const Shape &shape : shapes) {
        if (!StringMatch(s->s_name, shape.selector)) continue;
        x->shape = shape.code;
        size_t allowed = 0;
        if (shape.slot) {
            allowed = 1;
            // A symbol, or a NaN, gives no number to clamp: the default, as with no argument.
            const bool given = vl::is_float(argc, argv, 0) && argv[0].a_w.w_float == argv[0].a_w.w_float;
            x->*shape.slot = given ? Clip(argv[0].a_w.w_float, shape.low, shape.high) : shape.fallback;
        }
        if (static_cast<size_t>(argc) > allowed) pd_error(x, "%s: %s: extra arguments ignored", name, shape.selector);
        break;
    }
    windower_fill_array(x);
}

static void *windower_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_windower *>(pd_new(windower_class));
    if (argc < 1) return x;
    windower_set(x, 1, argv);
    if (argc == 1) return x;
    if (argv[1].a_type == A_SYMBOL) {
        const bool parameter = argc >= 3 && argv[2].a_type == A_FLOAT;
        windower_message_parse(x, argv[1].a_w.w_symbol, parameter ? 1 : 0, argv + 2);
    } else {
        pd_error(x, "%s: initalization: invalid arguments", name);  // spelled so
    }
    if (argc > 3) pd_error(x, "%s: initalization: extra arguments ignored", name);
    return x;
}

VORLANE_SETUP void windower_setup() {
    windower_class = vl::control_class<t_windower>(name, windower_new, A_GIMME);
    class_addbang(windower_class, vl::method(windower_bang));
    class_addanything(windower_class, vl::method(windower_message_parse));
}
