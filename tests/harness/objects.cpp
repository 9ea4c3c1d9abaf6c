// Test-only objects that the harness puts around the object under test, loaded with -lib vltest:
//   [vltest_source~ FILE]   plays raw float32 samples from FILE, one block per tick, then zeros
//   [vltest_sink~ FILE]     appends every block of its left inlet to FILE as raw float32; its
//                           right inlet is read by nobody and only orders it after what feeds it
//   [vltest_capture N FILE] appends each message it receives, with its logical time, to FILE
//   [vltest_driver FILE]    runs a script: array contents, timed messages, final dumps, quit
//   [vltest_builds FILE]    appends a line to FILE each time the host builds the DSP chain
// Raw bits in and out keep NaN payloads, infinities, -0 and denormals exactly.
#include <m_pd.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

template <class F> static t_method method(F f) { return reinterpret_cast<t_method>(f); }
template <class F> static t_newmethod ctor(F f) { return reinterpret_cast<t_newmethod>(method(f)); }

static double start_time;  // logical time of the driver's loadbang

static double samples_since_start() { return clock_gettimesincewithunits(start_time, 1, 1); }

// ---- source
struct Source {
    t_object obj;
    std::vector<float> *samples;
    size_t position;
};
static t_class *source_class;

static void *source_new(t_symbol *path) {
    auto *x = reinterpret_cast<Source *>(pd_new(source_class));
    x->samples = new std::vector<float>;
    if (FILE *f = std::fopen(path->s_name, "rb")) {
        float v;
        while (std::fread(&v, sizeof v, 1, f) == 1) x->samples->push_back(v);
        std::fclose(f);
    } else {
        pd_error(x, "vltest_source~: %s: can't open", path->s_name);
    }
    outlet_new(&x->obj, &s_signal);
    return x;
}
static t_int *source_perform(t_int *w) {
    auto *x = reinterpret_cast<Source *>(w[1]);
    auto *out = reinterpret_cast<t_sample *>(w[2]);
    size_t n = static_cast<size_t>(w[3]);
    for (size_t i = 0; i < n; ++i, ++x->position)
        if (x->position < x->samples->size()) std::memcpy(&out[i], &(*x->samples)[x->position], 4);
        else out[i] = 0;
    return w + 4;
}
static void source_dsp(Source *x, t_signal **sp) {
    dsp_add(source_perform, 3, x, sp[0]->s_vec, (t_int)sp[0]->s_n);
}
static void source_free(Source *x) { delete x->samples; }

// ---- sink
struct Sink {
    t_object obj;
    t_float main_float;
    int fd;
};
static t_class *sink_class;

static void *sink_new(t_symbol *path) {
    auto *x = reinterpret_cast<Sink *>(pd_new(sink_class));
    x->fd = open(path->s_name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    signalinlet_new(&x->obj, 0);
    return x;
}
static t_int *sink_perform(t_int *w) {
    auto *x = reinterpret_cast<Sink *>(w[1]);
    auto *in = reinterpret_cast<t_sample *>(w[2]);
    size_t bytes = static_cast<size_t>(w[3]) * sizeof(t_sample);
    if (x->fd >= 0 && write(x->fd, in, bytes) != static_cast<ssize_t>(bytes)) x->fd = -1;
    return w + 4;
}
static void sink_dsp(Sink *x, t_signal **sp) {
    dsp_add(sink_perform, 3, x, sp[0]->s_vec, (t_int)sp[0]->s_n);
}
static void sink_free(Sink *x) {
    if (x->fd >= 0) close(x->fd);
}

// ---- capture: one line per message: "outlet time selector atom...", floats as %a and
// symbols as hex bytes, so that any text and any float survive.
struct Capture {
    t_object obj;
    int outlet;
    FILE *file;
};
static t_class *capture_class;

static void write_symbol(FILE *f, const char *s) {
    std::fputs(" s", f);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p)
        std::fprintf(f, "%02x", *p);
}
static void *capture_new(t_floatarg outlet, t_symbol *path) {
    auto *x = reinterpret_cast<Capture *>(pd_new(capture_class));
    x->outlet = static_cast<int>(outlet);
    x->file = std::fopen(path->s_name, "a");
    return x;
}
static void capture_anything(Capture *x, t_symbol *s, int argc, t_atom *argv) {
    if (!x->file) return;
    std::fprintf(x->file, "%d %.17g", x->outlet, samples_since_start());
    write_symbol(x->file, s->s_name);
    for (int i = 0; i < argc; ++i) {
        if (argv[i].a_type == A_FLOAT) std::fprintf(x->file, " f%a", static_cast<double>(argv[i].a_w.w_float));
        else if (argv[i].a_type == A_SYMBOL) write_symbol(x->file, argv[i].a_w.w_symbol->s_name);
        else std::fputs(" ?", x->file);
    }
    std::fputc('\n', x->file);
    std::fflush(x->file);
}
static void capture_free(Capture *x) {
    if (x->file) std::fclose(x->file);
}

// ---- driver. Script lines:
//   ticks N                 run N ticks of 64 samples, then dump and quit
//   nodsp                   leave DSP off
//   fill NAME FILE          set the array's elements from raw float32 at loadbang
//   dump NAME FILE          write the array's elements as raw float32 before quitting
//   at TICK RECEIVER ATOMS  send ATOMS to RECEIVER before tick TICK
struct Timed {
    long tick;
    std::string receiver, text;
};
struct Driver {
    t_object obj;
    t_clock *clock;
    long tick, ticks;
    bool dsp;
    std::vector<Timed> *timed;
    std::vector<std::pair<std::string, std::string>> *fills, *dumps;
};
static t_class *driver_class;

static t_garray *find_array(const std::string &name, int *count, t_word **words) {
    auto *a = reinterpret_cast<t_garray *>(pd_findbyclass(gensym(name.c_str()), garray_class));
    if (a && garray_getfloatwords(a, count, words)) return a;
    return nullptr;
}

static void send_text(const std::string &receiver, const std::string &text) {
    t_symbol *r = gensym(receiver.c_str());
    if (!r->s_thing) {
        pd_error(nullptr, "vltest_driver: %s: no such receiver", receiver.c_str());
        return;
    }
    t_binbuf *b = binbuf_new();
    binbuf_text(b, text.c_str(), text.size());
    int argc = binbuf_getnatom(b);
    t_atom *argv = binbuf_getvec(b);
    if (argc == 0) pd_bang(r->s_thing);
    else if (argv[0].a_type == A_SYMBOL) pd_typedmess(r->s_thing, argv[0].a_w.w_symbol, argc - 1, argv + 1);
    else pd_list(r->s_thing, &s_list, argc, argv);
    binbuf_free(b);
}

static void driver_finish(Driver *x) {
    for (auto &d : *x->dumps) {
        int count;
        t_word *words;
        if (!find_array(d.first, &count, &words)) continue;
        if (FILE *f = std::fopen(d.second.c_str(), "wb")) {
            for (int i = 0; i < count; ++i) std::fwrite(&words[i].w_float, 4, 1, f);
            std::fclose(f);
        }
    }
    std::fflush(stderr);
    t_atom status;
    SETFLOAT(&status, 0);
    pd_typedmess(gensym("pd")->s_thing, gensym("quit"), 0, &status);
}

static void driver_tick(Driver *x) {
    for (auto &t : *x->timed)
        if (t.tick == x->tick) send_text(t.receiver, t.text);
    if (x->tick >= x->ticks) return driver_finish(x);
    ++x->tick;
    clock_delay(x->clock, 64);
}

static void driver_loadbang(Driver *x, t_floatarg action) {
    if (action != 0) return;  // only the load itself, not the menu's re-bang
    start_time = clock_getlogicaltime();
    for (auto &fill : *x->fills) {
        int count;
        t_word *words;
        FILE *f = std::fopen(fill.second.c_str(), "rb");
        if (f && find_array(fill.first, &count, &words))
            for (int i = 0; i < count && std::fread(&words[i].w_float, 4, 1, f) == 1; ++i) {}
        if (f) std::fclose(f);
    }
    if (x->dsp) send_text("pd", "dsp 1");
    clock_delay(x->clock, 0);
}

static void *driver_new(t_symbol *path) {
    auto *x = reinterpret_cast<Driver *>(pd_new(driver_class));
    x->clock = clock_new(x, method(driver_tick));
    clock_setunit(x->clock, 1, 1);
    x->timed = new std::vector<Timed>;
    x->fills = new std::vector<std::pair<std::string, std::string>>;
    x->dumps = new std::vector<std::pair<std::string, std::string>>;
    x->dsp = true;
    FILE *f = std::fopen(path->s_name, "r");
    if (!f) {
        pd_error(x, "vltest_driver: %s: can't open", path->s_name);
        return x;
    }
    char line[65536];
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\n")] = 0;
        char word[64], a[4096], b[4096];
        long n;
        int used = 0;
        if (std::sscanf(line, "ticks %ld", &n) == 1) x->ticks = n;
        else if (std::strcmp(line, "nodsp") == 0) x->dsp = false;
        else if (std::sscanf(line, "fill %4095s %4095s", a, b) == 2) x->fills->push_back({a, b});
        else if (std::sscanf(line, "dump %4095s %4095s", a, b) == 2) x->dumps->push_back({a, b});
        else if (std::sscanf(line, "at %ld %63s %n", &n, word, &used) == 2)
            x->timed->push_back({n, word, line + used});
    }
    std::fclose(f);
    return x;
}

static void driver_free(Driver *x) {
    clock_free(x->clock);
    delete x->timed;
    delete x->fills;
    delete x->dumps;
}

// ---- builds: has a dsp method and nothing else, so it sees every build of the chain
struct Builds {
    t_object obj;
    FILE *file;
};
static t_class *builds_class;

static void *builds_new(t_symbol *path) {
    auto *x = reinterpret_cast<Builds *>(pd_new(builds_class));
    x->file = std::fopen(path->s_name, "w");
    return x;
}
static void builds_dsp(Builds *x, t_signal **) {
    if (x->file) std::fputs("build\n", x->file), std::fflush(x->file);
}
static void builds_free(Builds *x) {
    if (x->file) std::fclose(x->file);
}

void vltest_core_setup();  // core_objects.cpp

EXPORT void vltest_setup() {
    source_class = class_new(gensym("vltest_source~"), ctor(source_new), method(source_free),
                             sizeof(Source), CLASS_DEFAULT, A_SYMBOL, A_NULL);
    class_addmethod(source_class, method(source_dsp), gensym("dsp"), A_CANT, A_NULL);

    sink_class = class_new(gensym("vltest_sink~"), ctor(sink_new), method(sink_free), sizeof(Sink),
                           CLASS_DEFAULT, A_SYMBOL, A_NULL);
    class_domainsignalin(sink_class, offsetof(Sink, main_float));
    class_addmethod(sink_class, method(sink_dsp), gensym("dsp"), A_CANT, A_NULL);

    capture_class = class_new(gensym("vltest_capture"), ctor(capture_new), method(capture_free),
                              sizeof(Capture), CLASS_DEFAULT, A_FLOAT, A_SYMBOL, A_NULL);
    class_addanything(capture_class, method(capture_anything));

    driver_class = class_new(gensym("vltest_driver"), ctor(driver_new), method(driver_free),
                             sizeof(Driver), CLASS_NOINLET, A_SYMBOL, A_NULL);
    class_addmethod(driver_class, method(driver_loadbang), gensym("loadbang"), A_DEFFLOAT, A_NULL);

    builds_class = class_new(gensym("vltest_builds"), ctor(builds_new), method(builds_free), sizeof(Builds),
                             CLASS_NOINLET, A_SYMBOL, A_NULL);
    class_addmethod(builds_class, method(builds_dsp), gensym("dsp"), A_CANT, A_NULL);

    vltest_core_setup();
    post("vltest: ready");
}
