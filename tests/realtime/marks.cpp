// Test-only objects of the real-time probe, loaded with -lib vlrt:
//   [vlrt_mark~ LABEL [first|last]]  its perform routine tells the preloaded probe that the
//                                    section LABEL starts ("first": a new DSP tick starts and
//                                    recording begins; "last": recording ends). Chained in
//                                    series by their signal connections, the marks cut the DSP
//                                    chain into one section per object under test.
//   [vlrt_ran~]                      tells the probe that the section it is in ran a block (a
//                                    context with a larger block runs only every few ticks);
//                                    only such sections are timed
//   [vlrt_fault~ KIND]               a perform routine that does what no perform routine may:
//                                    KIND is alloc, lock or post. It shows that the probe sees it.
// Without the probe preloaded the marks do nothing.
#include <m_pd.h>

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>

#define EXPORT extern "C" __attribute__((visibility("default")))

template <class F> static t_method method(F f) { return reinterpret_cast<t_method>(f); }
template <class F> static t_newmethod ctor(F f) { return reinterpret_cast<t_newmethod>(method(f)); }

using MarkFunction = void (*)(const char *, int, int);
static MarkFunction probe_mark;
static void (*probe_ran)();

struct Mark {
    t_object obj;
    t_float main_float;
    t_symbol *label;
    int first, last;
};
static t_class *mark_class;

static t_int *mark_perform(t_int *w) {
    auto *x = reinterpret_cast<Mark *>(w[1]);
    if (probe_mark) probe_mark(x->label->s_name, x->first, x->last);
    return w + 2;
}

static void mark_dsp(Mark *x, t_signal **) { dsp_add(mark_perform, 1, x); }

static void *mark_new(t_symbol *label, t_symbol *role) {
    auto *x = reinterpret_cast<Mark *>(pd_new(mark_class));
    x->label = label;
    x->first = role == gensym("first");
    x->last = role == gensym("last");
    outlet_new(&x->obj, &s_signal);
    return x;
}

struct Ran {
    t_object obj;
    t_float main_float;
};
static t_class *ran_class;

static t_int *ran_perform(t_int *w) {
    if (probe_ran) probe_ran();
    return w + 1;
}

static void ran_dsp(Ran *, t_signal **) { dsp_add(ran_perform, 0); }

static void *ran_new() { return pd_new(ran_class); }

struct Fault {
    t_object obj;
    t_float main_float;
    t_symbol *kind;
};
static t_class *fault_class;
static pthread_mutex_t fault_lock = PTHREAD_MUTEX_INITIALIZER;
static void *volatile fault_block;

static t_int *fault_perform(t_int *w) {
    auto *x = reinterpret_cast<Fault *>(w[1]);
    if (x->kind == gensym("alloc")) {
        fault_block = std::malloc(static_cast<size_t>(w[2]) * sizeof(float));  // kept from the optimiser
        std::free(fault_block);
    } else if (x->kind == gensym("lock")) {
        pthread_mutex_lock(&fault_lock);
        pthread_mutex_unlock(&fault_lock);
    } else if (x->kind == gensym("post")) {
        post("vlrt_fault~: posted from perform");
    }
    return w + 3;
}

static void fault_dsp(Fault *x, t_signal **sp) { dsp_add(fault_perform, 2, x, (t_int)sp[0]->s_n); }

static void *fault_new(t_symbol *kind) {
    auto *x = reinterpret_cast<Fault *>(pd_new(fault_class));
    x->kind = kind;
    outlet_new(&x->obj, &s_signal);
    return x;
}

EXPORT void vlrt_setup() {
    probe_mark = reinterpret_cast<MarkFunction>(dlsym(RTLD_DEFAULT, "vlrt_mark"));
    mark_class = class_new(gensym("vlrt_mark~"), ctor(mark_new), nullptr, sizeof(Mark), CLASS_DEFAULT,
                           A_DEFSYMBOL, A_DEFSYMBOL, A_NULL);
    class_domainsignalin(mark_class, offsetof(Mark, main_float));
    class_addmethod(mark_class, method(mark_dsp), gensym("dsp"), A_CANT, A_NULL);
    probe_ran = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "vlrt_ran"));
    ran_class = class_new(gensym("vlrt_ran~"), ctor(ran_new), nullptr, sizeof(Ran), CLASS_DEFAULT, A_NULL);
    class_domainsignalin(ran_class, offsetof(Ran, main_float));
    class_addmethod(ran_class, method(ran_dsp), gensym("dsp"), A_CANT, A_NULL);
    fault_class = class_new(gensym("vlrt_fault~"), ctor(fault_new), nullptr, sizeof(Fault), CLASS_DEFAULT,
                            A_DEFSYMBOL, A_NULL);
    class_domainsignalin(fault_class, offsetof(Fault, main_float));
    class_addmethod(fault_class, method(fault_dsp), gensym("dsp"), A_CANT, A_NULL);
}
