#include "pdclass.h"

#include <g_canvas.h>

#include <cstdlib>
#include <cstring>

namespace vl {

// The help name of a class that opens its help under another name (classes.txt).
static const char *help_name(const char *name) {
    static const struct {
        const char *name, *help;
    } classes[] = {
#define VORLANE_CLASS(name, setup, unit, help) {name, help},
#include "classes.inc"
    };
    for (const auto &c : classes)
        if (std::strcmp(c.name, name) == 0) return c.help;
    return name;
}

t_class *register_class(const char *name, t_newmethod ctor, t_method dtor, size_t size, int flags,
                        t_atomtype args, int main_float_offset, t_method dsp) {
    t_class *c = args == A_NULL ? class_new(gensym(name), ctor, dtor, size, flags, A_NULL)
                                : class_new(gensym(name), ctor, dtor, size, flags, args, A_NULL);
    const char *help = help_name(name);
    if (std::strcmp(help, name) != 0) class_sethelpsymbol(c, gensym(help));
    if (main_float_offset >= 0) class_domainsignalin(c, main_float_offset);
    if (dsp) class_addmethod(c, dsp, gensym("dsp"), A_CANT, A_NULL);
    return c;
}

void post_extra_arguments(const char *name) { post("%s: extra arguments ignored", name); }
void error_extra_arguments(void *owner, const char *name) {
    pd_error(owner, "%s: extra arguments ignored", name);
}
void error_invalid_type(void *owner, const char *name) {
    pd_error(owner, "%s: invalid argument type", name);
}
void error_invalid_argument_type(void *owner, const char *name, int position) {
    pd_error(owner, "%s: invalid argument %d type", name, position);
}
void error_argument_invalid_type(void *owner, const char *name, int position) {
    pd_error(owner, "%s: argument %d: invalid type", name, position);
}
void error_unknown_argument(void *owner, const char *name) {
    pd_error(owner, "%s: unknown argument", name);
}

// Samples gained by growing are uninitialised, and an unchanged size leaves the old contents, so a
// caller needing silence must call clear afterwards.
bool BlockBuffer::resize(size_t n, void *owner, const char *name) {
    if (n == size && data) return true;
    if (n == 0) {  // nothing to hold is no failure
        release();
        return true;
    }
    void *grown = std::realloc(data, n * sizeof(t_sample));
    // A failed realloc leaves the old block allocated, so it is freed here and the size drops to
    // 0.
    if (!grown) {
        release();
        pd_error(owner, "%s: out of memory", name);
        return false;
    }
    data = static_cast<t_sample *>(grown);
    size = n;
    return true;
}

void BlockBuffer::clear() {
    if (data) std::memset(data, 0, size * sizeof(t_sample));
}

void BlockBuffer::release() {
    std::free(data);
    data = nullptr;
    size = 0;
}

bool find_array(void *owner, const char *name, t_symbol *array_name, t_garray *&array, t_word *&words,
                int &length) {
    array = nullptr;
    words = nullptr;
    if (!array_name) {
        pd_error(owner, "%s: no array name set", name);
        return false;
    }
    array = reinterpret_cast<t_garray *>(pd_findbyclass(array_name, garray_class));
    if (!array) {
        pd_error(owner, "%s: %s: no such array", name, array_name->s_name);
        return false;
    }
    if (!garray_getfloatwords(array, &length, &words)) {
        words = nullptr;
        pd_error(owner, "%s: %s: bad template for %s", name, array_name->s_name, name);
        return false;
    }
    return true;
}

namespace {

// A name bound more than once is bound to a list object of the host's own (m_pd.c's
// "bindlist", laid out alike in every host version this library runs in: 0.53 to 0.55); new
// members go to the front.
struct HostBindElement {
    t_pd *who;
    HostBindElement *next;
};
struct HostBindList {
    t_pd pd;
    HostBindElement *members;
};

// The array pd_findbyclass(name, garray_class) returns (the last array among the members of a
// list), without the warning it posts when there are several.
t_garray *array_found_by(const t_symbol *name) {
    t_pd *thing = name->s_thing;
    if (!thing) return nullptr;
    if (*thing == garray_class) return reinterpret_cast<t_garray *>(thing);
    if (std::strcmp(class_getname(*thing), "bindlist") != 0) return nullptr;
    t_pd *found = nullptr;
    for (const HostBindElement *e = reinterpret_cast<const HostBindList *>(thing)->members; e; e = e->next)
        if (*e->who == garray_class) found = e->who;
    return reinterpret_cast<t_garray *>(found);
}

}  // namespace

// What the host's gpointer_setarray does, through m_pd.h's routines only (the Windows import
// library is made from that header): a pointer on the array's elements, counted by the host.
void ArrayBinding::hold() {
    gpointer_unset(&held);
    const t_array *elements = garray_getarray(array);
    t_gpointer on_elements;
    on_elements.gp_un.gp_w = words;
    on_elements.gp_valid = elements->a_valid;
    on_elements.gp_stub = elements->a_stub;
    gpointer_copy(&on_elements, &held);
}

void ArrayBinding::forget() {
    array = nullptr;
    words = nullptr;
    gpointer_unset(&held);
}

void ArrayBinding::release() { gpointer_unset(&held); }

// The host cuts the stub of a freed array off (gs_which GP_NONE) and keeps it while pointers
// hold it. The words are taken from the array, not from `held`: a resize moves them.
bool ArrayBinding::still_found() {
    const t_gstub *stub = held.gp_stub;
    if (!stub || stub->gs_which != GP_ARRAY || array_found_by(array_name) != array) return false;
    const t_array *elements = stub->gs_un.gs_array;
    words = reinterpret_cast<t_word *>(elements->a_vec);
    array_length = elements->a_n;
    return true;
}

bool ArrayBinding::bind(void *owner, const char *name) {
    // Still bound to what the lookup would find: the same result without asking the host again,
    // whose lookup warns each time while two arrays share the name.
    if (words && still_found()) {
        garray_usedindsp(array);
        return true;
    }
    if (!find_array(owner, name, array_name, array, words, array_length)) {
        gpointer_unset(&held);
        return false;
    }
    garray_usedindsp(array);
    hold();
    return true;
}

bool ArrayBinding::bind_quietly() {
    array = nullptr;
    words = nullptr;
    auto *found = array_name ? reinterpret_cast<t_garray *>(pd_findbyclass(array_name, garray_class)) : nullptr;
    if (!found || !garray_getfloatwords(found, &array_length, &words)) {
        forget();
        return false;
    }
    array = found;
    hold();
    return true;
}

t_word *ArrayBinding::current_checked() {
    if (words && !still_found()) forget();
    return words;
}

bool ArrayBinding::renew_checked() { return (words && still_found()) || bind_quietly(); }

void DeferredOutlet::flush() {
    clock_unset(clock);
    // One message at a time from the front, every field read afresh: a receiver may queue more
    // (delivered in turn, after what was there), reserve room (moving the entries) or flush.
    while (delivered < pending_count || trailing_bangs) {
        if (delivered < pending_count) {
            Entry &next = entries[delivered];
            if (next.bangs_before) {
                --next.bangs_before;
                outlet_bang(outlet);
            } else {
                ++delivered;
                outlet_float(outlet, next.value);
            }
        } else {
            --trailing_bangs;
            outlet_bang(outlet);
        }
    }
    delivered = pending_count = 0;
    if (lost) {
        // %llu: Windows' C runtime may not know %zu.
        pd_error(owner, "%s: %llu messages lost: more than %llu were waiting",
                 class_getname(pd_class(&owner->ob_pd)), (unsigned long long)lost, (unsigned long long)capacity);
        lost = 0;
    }
}

static void deferred_deliver(DeferredOutlet *d) { d->flush(); }

void DeferredOutlet::create(t_object *owner_object, t_symbol *type) {
    owner = owner_object;
    outlet = outlet_new(owner, type);
    clock = clock_new(this, reinterpret_cast<t_method>(deferred_deliver));
}

void DeferredOutlet::destroy() {
    // Freeing the clock also cancels a pending callback, which would otherwise reach a freed
    // record.
    if (clock) clock_free(clock);
    clock = nullptr;
    std::free(entries);
    entries = nullptr;
    capacity = delivered = pending_count = trailing_bangs = lost = 0;
}

// Only grows, so nothing already queued is ever cut off.
bool DeferredOutlet::reserve(size_t floats, void *error_owner, const char *name) {
    if (capacity >= floats && entries) return true;
    void *grown = std::realloc(entries, floats * sizeof(Entry));
    // Unlike BlockBuffer, failure here keeps the old entries and capacity, so queued messages
    // survive.
    if (!grown) {
        pd_error(error_owner, "%s: out of memory", name);
        return false;
    }
    entries = static_cast<Entry *>(grown);
    capacity = floats;
    return true;
}

void DeferredOutlet::queue_float(t_float f) {
    if (pending_count < capacity) {
        // The entry takes over the bangs waiting so far; when a float is dropped they stay in
        // trailing_bangs and are still delivered.
        entries[pending_count++] = Entry{f, trailing_bangs};
        trailing_bangs = 0;
    } else {
        ++lost;  // reported when the queue is next delivered, outside DSP processing
    }
    clock_delay(clock, 0);
}

void DeferredOutlet::queue_bang() {
    ++trailing_bangs;
    clock_delay(clock, 0);
}

}  // namespace vl
