// countwrap: a float counter that each bang steps by an increment and wraps, by whole range
// lengths, into [minimum, maximum). The bounds may be given in either order.
#include "pdclass.h"

#include <cmath>
#include <initializer_list>

struct t_countwrap {
    t_object obj;
    t_float count;
    t_float increment;
    t_float minimum;
    t_float maximum;
    t_outlet *outlet;
};

static t_class *countwrap_class;
static constexpr char name[] = "countwrap";

// Beyond this many range steps the wrap is reduced arithmetically instead: stepping is kept for
// the ordinary cases, whose float rounding it decides, but a huge counter must not stall a bang.
static const long max_wrap_steps = 1L << 16;

// Steps `count` by whole ranges into [minimum, maximum) in float arithmetic. False, with `count`
// left as it was, when a step no longer changes the counter or the steps would be too many.
static bool step_into_range(float &count, float minimum, float maximum, float range) {
    float stepped = count;
    long steps = 0;
    while (stepped <= minimum) {
        float next = stepped + range;
        if (next == stepped || ++steps > max_wrap_steps) return false;
        stepped = next;
    }
    while (stepped >= maximum) {
        float next = stepped - range;
        if (next == stepped || ++steps > max_wrap_steps) return false;
        stepped = next;
    }
    count = stepped;
    return true;
}

// The floored remainder of (count - minimum) by the range, in double, as the counter that
// stepping would converge to; a result that rounds onto the maximum wraps to the minimum.
static float reduce_into_range(float count, float minimum, float maximum, float range) {
    double offset = std::fmod(static_cast<double>(count) - minimum, static_cast<double>(range));
    if (offset < 0) offset += range;
    float reduced = static_cast<float>(minimum + offset);
    return reduced < maximum ? reduced : minimum;
}

static void countwrap_bang(t_countwrap *x) {
    if (x->minimum > x->maximum) {
        float lower = x->maximum;
        x->maximum = x->minimum;
        x->minimum = lower;
    }
    if (x->minimum != x->maximum && x->increment != 0) {
        float count = x->count + x->increment;
        float range = x->maximum - x->minimum;
        bool inside = count > x->minimum && count < x->maximum;
        // Wrapping needs finite values and a range that survived the subtraction (it can
        // overflow, or flush to zero); without them the counter stays where it was.
        bool wrappable = std::isfinite(count) && std::isfinite(x->minimum) && std::isfinite(x->maximum) &&
                         std::isfinite(range) && range > 0;
        if (inside) x->count = count;
        else if (wrappable) {
            if (!step_into_range(count, x->minimum, x->maximum, range))
                count = reduce_into_range(count, x->minimum, x->maximum, range);
            x->count = count;
        }
    }
    outlet_float(x->outlet, x->count);
}

static void countwrap_count(t_countwrap *x, t_floatarg f) { x->count = f; }
static void countwrap_increment(t_countwrap *x, t_floatarg f) { x->increment = f; }
static void countwrap_minimum(t_countwrap *x, t_floatarg f) { x->minimum = f; }
static void countwrap_maximum(t_countwrap *x, t_floatarg f) { x->maximum = f; }

static void *countwrap_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_countwrap *>(pd_new(countwrap_class));
    for (const char *selector : {"count", "increment", "minimum", "maximum"})
        inlet_new(&x->obj, &x->obj.ob_pd, &s_float, gensym(selector));
    x->outlet = outlet_new(&x->obj, &s_float);
    x->count = 0;
    x->increment = 1;
    x->minimum = 0;
    x->maximum = 3.4028235e38f;
    // By count: increment; minimum and maximum; increment, minimum and maximum; all four.
    // A symbol reads as 0.
    auto arg = [&](int i) { return atom_getfloatarg(i, argc, argv); };
    switch (argc) {
    case 0: break;
    case 1: x->increment = arg(0); break;
    case 2: x->minimum = arg(0), x->maximum = arg(1); break;
    case 3: x->increment = arg(0), x->minimum = arg(1), x->maximum = arg(2); break;
    default:
        x->count = arg(0), x->increment = arg(1), x->minimum = arg(2), x->maximum = arg(3);
        if (argc > 4) pd_error(x, "%s: initialization: extra arguments ignored", name);
    }
    return x;
}

VORLANE_SETUP void countwrap_setup() {
    countwrap_class = vl::control_class<t_countwrap>(name, countwrap_new, A_GIMME);
    class_addbang(countwrap_class, vl::method(countwrap_bang));
    vl::add_method(countwrap_class, "count", countwrap_count, A_FLOAT);
    vl::add_method(countwrap_class, "increment", countwrap_increment, A_FLOAT);
    vl::add_method(countwrap_class, "minimum", countwrap_minimum, A_FLOAT);
    vl::add_method(countwrap_class, "maximum", countwrap_maximum, A_FLOAT);
}
