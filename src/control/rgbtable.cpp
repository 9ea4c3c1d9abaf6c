// rgbtable: a position between 0 and 1 to the red, green and blue of one of eight colour schemes.
// The schemes are curves sampled at a million entries; each lookup evaluates the three curves at
// its entry with exactly the arithmetic of the entry, so an object needs no tables at all and
// costs nothing to create.
#include "pdclass.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

const int entries = 1000000;
const double pi = 3.141592653589793;

// Entry i sits at x = i / 1000000 in float; the curves widen it to double where they say so.
struct Entry {
    float x;
    double d;
    explicit Entry(int i) : x(static_cast<float>(i) / 1000000.0f), d(x) {}
};

// The raised-cosine ramp 1 - cos(pi u), halved, before its rounding to float: the cosine is
// taken in float of the float-rounded argument, the rest in double.
double ramp(double u) { return (1.0 - std::cos(static_cast<float>(pi * u))) * 0.5; }
float h(double u) { return static_cast<float>(ramp(u)); }

float x_squared_ramp(const Entry &e) { return h(e.d * e.d); }
float x_cubed_ramp(const Entry &e) { return h(e.d * e.d * e.d); }
float x_fourth_ramp(const Entry &e) { return h(e.d * e.d * e.d * e.d); }
float x_ramp(const Entry &e) { return h(e.d); }
float x_three_halves_ramp(const Entry &e) { return h(std::pow(e.x, 1.5f)); }
float x_cubed(const Entry &e) { return e.x * e.x * e.x; }
float x_linear(const Entry &e) { return e.x; }
float full_cosine_of_x_squared(const Entry &e) {
    return static_cast<float>((1.0 - std::cos(static_cast<float>(2 * pi * e.d * e.d))) * 0.5);
}
// scale * x^0.75 * (1 - ramp), the ramp unrounded and the product rounded once.
float falling_blue(double scale, const Entry &e, double ramp_argument) {
    return static_cast<float>(scale * std::pow(e.x, 0.75f) * (1.0 - ramp(ramp_argument)));
}
float rgb_blue(const Entry &e) { return falling_blue(3, e, e.d); }
float pastel_blue(const Entry &e) { return falling_blue(1.25, e, e.d * e.d); }

using Curve = float (*)(const Entry &);
struct Scheme {
    const char *name;
    Curve red, green, blue;
};

const Scheme schemes[] = {
    {"rgb", x_squared_ramp, full_cosine_of_x_squared, rgb_blue},
    {"purple-yellow", x_three_halves_ramp, x_cubed, pastel_blue},
    {"blue-green", x_cubed, x_three_halves_ramp, pastel_blue},
    {"amber", x_ramp, x_squared_ramp, x_cubed_ramp},
    {"red", x_ramp, x_fourth_ramp, x_fourth_ramp},
    {"green", x_cubed_ramp, x_ramp, x_squared_ramp},
    {"blue", x_cubed_ramp, x_squared_ramp, x_ramp},
    {"grey", x_linear, x_linear, x_linear},
};
const int scheme_count = sizeof schemes / sizeof schemes[0];

}  // namespace

struct t_rgbtable {
    t_object obj;
    t_float position;
    int64_t scheme;
    t_outlet *red, *green, *blue;
};

static t_class *rgbtable_class;
// The class name; `name` is a scheme's.
static constexpr char class_name[] = "rgbtable";

static void rgbtable_set_scheme(t_rgbtable *x, int64_t scheme) { x->scheme = scheme; }

// Left outlet first.
static void rgbtable_bang(t_rgbtable *x) {
    int index = static_cast<int>(x->position);
    Entry entry(index);
    const Scheme &s = schemes[x->scheme];
    outlet_float(x->red, s.red(entry));
    outlet_float(x->green, s.green(entry));
    outlet_float(x->blue, s.blue(entry));
}

static void rgbtable_float(t_rgbtable *x, t_floatarg f) {
    const float last = entries - 1;
    if (f > 1) x->position = last;
    else if (f >= 0) x->position = last * f;
    else x->position = 0;  // below 0, or not a number
    rgbtable_bang(x);
}

static void rgbtable_select(t_rgbtable *x, t_symbol *name) {
    for (int s = 0; s < scheme_count; ++s)
        if (std::strcmp(name->s_name, schemes[s].name) == 0) return rgbtable_set_scheme(x, s);
    pd_error(x, "%s: unknown color scheme name", class_name);
}

static void rgbtable_message_parse(t_rgbtable *x, t_symbol *s, int, t_atom *) { rgbtable_select(x, s); }

static void *rgbtable_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_rgbtable *>(pd_new(rgbtable_class));
    x->red = outlet_new(&x->obj, &s_float);
    x->green = outlet_new(&x->obj, &s_float);
    x->blue = outlet_new(&x->obj, &s_float);
    x->position = 0;
    rgbtable_set_scheme(x, 0);
    if (argc > 0) {
        if (vl::is_symbol(argc, argv, 0)) rgbtable_select(x, atom_getsymbol(argv));
        else vl::error_invalid_type(x, class_name);
    }
    if (argc > 1) vl::error_extra_arguments(x, class_name);
    return x;
}

VORLANE_SETUP void rgbtable_setup() {
    rgbtable_class = vl::control_class<t_rgbtable>(class_name, rgbtable_new, A_GIMME);
    class_addbang(rgbtable_class, vl::method(rgbtable_bang));
    class_doaddfloat(rgbtable_class, vl::method(rgbtable_float));
    class_addanything(rgbtable_class, vl::method(rgbtable_message_parse));
}
