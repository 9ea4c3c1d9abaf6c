// The conventions every vorlane class shares: registration, the `_arg_` twin, the overlap
// factor, creation-argument checks and their messages, per-block buffers, host array binding
// and messages that must leave DSP processing before they are delivered.
#pragma once

#include <m_pd.h>
#include <g_canvas.h>

#include "exported.h"

#include <cstddef>
#include <cstdint>

// Setup entries are the only host-visible names besides the numeric routines.
#define VORLANE_SETUP extern "C" VORLANE_EXPORTED

namespace vl {

// ---------------------------------------------------------------------------------------------
// Registration

template <class F> t_method method(F f) { return reinterpret_cast<t_method>(f); }
template <class F> t_newmethod constructor(F f) {
    return reinterpret_cast<t_newmethod>(reinterpret_cast<t_method>(f));
}

// Every class is registered here; one that classes.txt gives a help name opens that help patch.
t_class *register_class(const char *name, t_newmethod ctor, t_method dtor, size_t size, int flags,
                        t_atomtype args, int main_float_offset, t_method dsp);

// A signal class: main signal inlet on the record's `main_float`, "dsp" reachable by the host only.
// T is the instance record; `args` is A_NULL or A_GIMME.
template <class T, class Ctor>
t_class *signal_class(const char *name, Ctor ctor, void (*dsp)(T *, t_signal **), t_atomtype args,
                      void (*dtor)(T *) = nullptr) {
    return register_class(name, constructor(ctor), dtor ? method(dtor) : nullptr, sizeof(T),
                          CLASS_DEFAULT, args, (int)offsetof(T, main_float), method(dsp));
}

// The argument form of a twin: same name and record, no constructor, so only the signal form's
// constructor can make one.
template <class T>
t_class *arg_twin_class(const char *name, void (*dsp)(T *, t_signal **),
                        void (*dtor)(T *) = nullptr) {
    return register_class(name, nullptr, dtor ? method(dtor) : nullptr, sizeof(T), CLASS_DEFAULT,
                          A_NULL, (int)offsetof(T, main_float), method(dsp));
}

// A message-only class; `args` is A_NULL or A_GIMME.
template <class T, class Ctor>
t_class *control_class(const char *name, Ctor ctor, t_atomtype args, void (*dtor)(T *) = nullptr) {
    return register_class(name, constructor(ctor), dtor ? method(dtor) : nullptr, sizeof(T),
                          CLASS_DEFAULT, args, -1, nullptr);
}

template <class F, class... Types>
void add_method(t_class *c, const char *selector, F f, Types... types) {
    class_addmethod(c, method(f), gensym(selector), types..., A_NULL);
}

// ---------------------------------------------------------------------------------------------
// Creation arguments and their messages. `name` is the class name as the messages print it.

inline bool is_float(int argc, const t_atom *argv, int i) { return i < argc && argv[i].a_type == A_FLOAT; }
inline bool is_symbol(int argc, const t_atom *argv, int i) { return i < argc && argv[i].a_type == A_SYMBOL; }

void post_extra_arguments(const char *name);                  // post: "name: extra arguments ignored"
void error_extra_arguments(void *owner, const char *name);    // the same with pd_error
void error_invalid_type(void *owner, const char *name);       // "name: invalid argument type"
void error_invalid_argument_type(void *owner, const char *name, int position);  // "name: invalid argument N type"
void error_argument_invalid_type(void *owner, const char *name, int position);  // "name: argument N: invalid type"
void error_unknown_argument(void *owner, const char *name);   // "name: unknown argument"

// An overlap factor below 1 (or not a number) means no overlap.
inline t_float clamp_overlap(t_float f) { return f >= 1 ? f : 1; }

// ---------------------------------------------------------------------------------------------
// Per-block buffers. Instance records come zero-filled from pd_new, which is an empty buffer;
// "dsp" sizes it and the class's destructor releases it.

struct BlockBuffer {
    t_sample *data;
    size_t size;

    // Resizes to n samples, keeping what fits. On failure the buffer is released and false
    // returned, with the failure reported against `owner` as "name: out of memory".
    bool resize(size_t n, void *owner, const char *name);
    void clear();
    void release();
};

// ---------------------------------------------------------------------------------------------
// Host arrays, found by name.

// Finds the array named `array_name` and takes its words, reporting a failure against `owner`
// with the class's three texts built from `name` ("name: no array name set", "name: A: no such
// array", "name: A: bad template for name"). `array` is what the lookup found, set even when
// only the words could not be had; `words` is null unless everything went well.
bool find_array(void *owner, const char *name, t_symbol *array_name, t_garray *&array, t_word *&words,
                int &length);

// An array bound by name; its fields sit in the instance record in this order.
//
// The host tells nobody when an array is deleted, renamed or resized, so a binding must be
// checked before every use; a lookup by name costs the host hundreds of instructions, and a
// warning on every call while two arrays share the name. Instead the binding holds a host
// pointer on the array's elements (`held`), which the host cuts off when it frees them, and
// follows the name's binding as pd_findbyclass does, without its warning. While the array held
// is alive and is still what the name finds, its words and length are read from it directly;
// the name is looked up again only after that changed.
struct ArrayBinding {
    t_garray *array;
    t_symbol *array_name;
    t_word *words;
    int array_length;
    t_gpointer held;  // on the elements of `array` while `words` is set

    // Empties the binding, then finds the array, takes its words and marks it as read by DSP.
    // Failures are reported against `owner` with the class's three texts built from `name`. A
    // binding whose array is alive and still what the name finds is kept as it is.
    bool bind(void *owner, const char *name);
    // For a binding that lasts until the next bind: the words while the array bound is alive
    // and still found by its name (renewed in case they moved); otherwise the binding is
    // dropped and null returned.
    t_word *current() { return still_bound_alone() ? words : current_checked(); }
    // For a binding renewed every block: what a bind without messages and without marking
    // would give now, at the cost of a check while nothing changed.
    bool renew() { return still_bound_alone() || renew_checked(); }
    // The instance's destructor lets go of the host pointer.
    void release();

  private:
    // The usual case, checked inline on the audio path: the array held is alive and the only
    // thing bound to its name. Its words and length are read afresh, since a resize moves them.
    bool still_bound_alone() {
        const t_gstub *stub = held.gp_stub;
        if (!words || !stub || stub->gs_which != GP_ARRAY || array_name->s_thing != reinterpret_cast<t_pd *>(array))
            return false;
        words = reinterpret_cast<t_word *>(stub->gs_un.gs_array->a_vec);
        array_length = stub->gs_un.gs_array->a_n;
        return true;
    }
    t_word *current_checked();
    bool renew_checked();
    bool bind_quietly();
    bool still_found();
    void hold();
    void forget();
};

// ---------------------------------------------------------------------------------------------
// Messages from inside DSP processing. A message sent while the chain runs or is being built
// can make the receiver rebuild or stop that very chain; these go out through a zero-delay clock
// instead, at the same logical time and before the next block, in the order they were queued.

struct DeferredOutlet {
    // A float, after the bangs queued just before it.
    struct Entry {
        t_float value;
        size_t bangs_before;
    };
    t_object *owner;
    t_outlet *outlet;
    t_clock *clock;
    Entry *entries;         // room for `capacity` floats
    size_t capacity;
    size_t delivered;       // entries already sent by a flush under way
    size_t pending_count;   // entries queued
    size_t trailing_bangs;  // bangs queued after the last entry; they need no room
    size_t lost;            // floats that found no room since the last delivery

    void create(t_object *owner, t_symbol *type);
    void destroy();
    // Room for `capacity` floats between two deliveries; false if it could not be had. Bangs
    // need no room.
    bool reserve(size_t capacity, void *owner, const char *name);
    // Allocation-free. A float beyond the room reserved is dropped and the loss reported with
    // pd_error at the next delivery, since nothing may be posted from inside DSP processing.
    void queue_float(t_float f);
    void queue_bang();
    // Delivers what is pending now, in the order it was queued, for a message method that must
    // not overtake it.
    void flush();
};

}  // namespace vl
