// Test-only objects that reach the library's shared pieces directly, loaded with the other
// test objects (-lib vltest):
//   [vltest_deferred]  queues a float for each float and a bang for each bang on a
//                      vl::DeferredOutlet; "reserve N" reserves room for N floats
//   [vltest_buffer]    "resize N" sizes a vl::BlockBuffer and posts "vltest_buffer: N" on success
#include "pdclass.h"

struct t_vltest_deferred {
    t_object obj;
    vl::DeferredOutlet out;
};
static t_class *deferred_class;

static void *deferred_new() {
    auto *x = reinterpret_cast<t_vltest_deferred *>(pd_new(deferred_class));
    x->out.create(&x->obj, &s_anything);
    return x;
}
static void deferred_free(t_vltest_deferred *x) { x->out.destroy(); }
static void deferred_float(t_vltest_deferred *x, t_floatarg f) { x->out.queue_float(f); }
static void deferred_bang(t_vltest_deferred *x) { x->out.queue_bang(); }
static void deferred_reserve(t_vltest_deferred *x, t_floatarg n) {
    x->out.reserve(static_cast<size_t>(n), x, "vltest_deferred");
}

struct t_vltest_buffer {
    t_object obj;
    vl::BlockBuffer buffer;
};
static t_class *buffer_class;

static void *buffer_new() { return pd_new(buffer_class); }
static void buffer_free(t_vltest_buffer *x) { x->buffer.release(); }
static void buffer_resize(t_vltest_buffer *x, t_floatarg n) {
    if (x->buffer.resize(static_cast<size_t>(n), x, "vltest_buffer"))
        post("vltest_buffer: %d", static_cast<int>(x->buffer.size));
}

void vltest_core_setup() {
    deferred_class = vl::control_class<t_vltest_deferred>("vltest_deferred", deferred_new, A_NULL, deferred_free);
    class_addfloat(deferred_class, vl::method(deferred_float));
    class_addbang(deferred_class, vl::method(deferred_bang));
    vl::add_method(deferred_class, "reserve", deferred_reserve, A_FLOAT);
    buffer_class = vl::control_class<t_vltest_buffer>("vltest_buffer", buffer_new, A_NULL, buffer_free);
    vl::add_method(buffer_class, "resize", buffer_resize, A_FLOAT);
}
