// Fuzz-only objects, loaded with -lib vlfuzz next to the library under test:
//   [vlfuzz_source~ KIND SEED [VALUE]]  plays a hostile signal (kinds below); "kind K [V]" changes it
//   [vlfuzz_sink~]                      reads every sample it receives and branches on it, so that
//                                       memcheck reports outputs that were never written
//   [vlfuzz_msink]                      accepts and reads any message
//   [vlfuzz_driver SCRIPT]              runs a script (path relative to the patch): timed messages
//                                       with any float bits, array fills, then quits
//   [vlfuzz_probe NAME...]              at load, posts the inlets and outlets of the first object
//                                       of each subpatch NAME: "vlfuzz_probe: NAME in ss out s"
//                                       (s signal, c control)
// Script lines:
//   ticks N                   run N ticks of 64 samples, then post "vlfuzz: done" and quit
//   nodsp                     do not switch DSP on at load
//   at TICK RECEIVER ATOMS    send ATOMS to RECEIVER before tick TICK (skipped if nobody listens)
//   fill TICK ARRAY KIND SEED fill the array with hostile values before tick TICK
// Atoms: a token that reads whole as a float (strtof: 1.5, -0, inf, nan, 1e-40) is a float; #XXXXXXXX
// is a float given by its bits in hex; 'TEXT is the symbol TEXT; anything else is a symbol. The
// first atom is the selector; a float first makes a float or list message; none makes a bang.
#include <m_pd.h>
// The host's internal headers, after m_pd.h, which they need, and C like it: for the probe only.
extern "C" {
#include <g_canvas.h>
#include <m_imp.h>
}

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

template <class F> static t_method method(F f) { return reinterpret_cast<t_method>(f); }
template <class F> static t_newmethod ctor(F f) { return reinterpret_cast<t_newmethod>(method(f)); }

static float from_bits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// ---- hostile values

struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed = 1) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {
        if (!state) state = 1;
    }
    uint64_t next() {  // xorshift64*
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    double uniform() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
    uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(next() % n) : 0; }
};

// The values that break arithmetic: NaNs with payloads and signs, infinities, signed zeros,
// denormals, the extremes, and integers past what 32-bit conversion holds.
static const uint32_t special_bits[] = {
    0x7fc00000, 0xffc00000, 0x7f800001, 0x7fffffff, 0x7f800000, 0xff800000, 0x00000000, 0x80000000,
    0x00000001, 0x80000001, 0x007fffff, 0x807fffff, 0x00800000, 0x7f7fffff, 0xff7fffff, 0x3f800000,
    0xbf800000, 0x4f000000, 0xcf000000, 0x5f000000, 0xdf000000, 0x47800000, 0x3f000000, 0x4b800000,
};
static const int special_count = sizeof special_bits / sizeof special_bits[0];

enum Kind {
    K_ZERO, K_NZERO, K_NAN, K_NNAN, K_INF, K_NINF, K_MAX, K_NMAX, K_DENORM, K_NDENORM, K_MIN, K_ONE,
    K_IMPULSE, K_NOISE, K_BITS, K_HUGE, K_INTS, K_RAMP, K_MIX, K_BLOCKS, K_CONST, K_COUNT
};
static const char *const kind_names[K_COUNT] = {
    "zero", "nzero", "nan", "nnan", "inf", "ninf", "max", "nmax", "denorm", "ndenorm", "min", "one",
    "impulse", "noise", "bits", "huge", "ints", "ramp", "mix", "blocks", "const",
};

static int kind_from_name(const char *name) {
    for (int k = 0; k < K_COUNT; ++k)
        if (!std::strcmp(name, kind_names[k])) return k;
    return K_MIX;
}

struct Hostile {
    int kind = K_MIX;
    float value = 0;  // for K_CONST, and the block's kind/value for K_BLOCKS
    Rng rng;
    uint64_t position = 0;
    int block_kind = K_ZERO;

    float sample() {
        int k = kind == K_BLOCKS ? block_kind : kind;
        return sample_of(k);
    }
    float sample_of(int k) {
        ++position;
        switch (k) {
            case K_ZERO: return 0.0f;
            case K_NZERO: return -0.0f;
            case K_NAN: return from_bits(0x7fc00000);
            case K_NNAN: return from_bits(0xffc00001u + rng.below(0x3fffff));
            case K_INF: return INFINITY;
            case K_NINF: return -INFINITY;
            case K_MAX: return FLT_MAX;
            case K_NMAX: return -FLT_MAX;
            case K_DENORM: return from_bits(1 + rng.below(0x7fffff));
            case K_NDENORM: return from_bits(0x80000001u + rng.below(0x7fffff));
            case K_MIN: return FLT_MIN;
            case K_ONE: return 1.0f;
            case K_IMPULSE: return position % 97 == 1 ? 1.0f : 0.0f;
            case K_NOISE: return static_cast<float>(rng.uniform() * 2 - 1);
            case K_BITS: return from_bits(static_cast<uint32_t>(rng.next() >> 32));
            case K_HUGE: {
                double v = std::pow(10.0, 20 + rng.uniform() * 19);
                return static_cast<float>(rng.below(2) ? v : -v);  // may round to infinity
            }
            case K_INTS: {
                static const double edges[] = {2147483647.0, 2147483648.0, -2147483649.0, 4294967296.0,
                                               9.3e18, -9.3e18, 65536, 65535, 1e10};
                if (rng.below(4) == 0) return static_cast<float>(edges[rng.below(9)]);
                return static_cast<float>(static_cast<int>(rng.below(140001)) - 70000);
            }
            case K_RAMP: return static_cast<float>(position % 70001) - 3.0f;
            case K_MIX:
                if (rng.below(3) == 0) return static_cast<float>(rng.uniform() * 200 - 100);
                return from_bits(special_bits[rng.below(special_count)]);
            case K_CONST: return value;
            default: return 0.0f;
        }
    }
    void new_block() {
        if (kind == K_BLOCKS) block_kind = static_cast<int>(rng.below(K_BLOCKS));
    }
};

// ---- source

struct Source {
    t_object obj;
    Hostile *hostile;
};
static t_class *source_class;

static void source_kind(Source *x, t_symbol *kind, t_floatarg value) {
    x->hostile->kind = kind_from_name(kind->s_name);
    x->hostile->value = value;
}
static void *source_new(t_symbol *kind, t_floatarg seed, t_floatarg value) {
    auto *x = reinterpret_cast<Source *>(pd_new(source_class));
    x->hostile = new Hostile;
    x->hostile->rng = Rng(static_cast<uint64_t>(seed >= 0 && seed < 4e18 ? seed : 1));
    source_kind(x, kind, value);
    outlet_new(&x->obj, &s_signal);
    return x;
}
static t_int *source_perform(t_int *w) {
    auto *x = reinterpret_cast<Source *>(w[1]);
    auto *out = reinterpret_cast<t_sample *>(w[2]);
    auto n = static_cast<size_t>(w[3]);
    x->hostile->new_block();
    for (size_t i = 0; i < n; ++i) out[i] = x->hostile->sample();
    return w + 4;
}
static void source_dsp(Source *x, t_signal **sp) {
    dsp_add(source_perform, 3, x, sp[0]->s_vec, (t_int)sp[0]->s_n);
}
static void source_free(Source *x) { delete x->hostile; }

// ---- sink

struct Sink {
    t_object obj;
    t_float main_float;
    uint64_t nans, others;
};
static t_class *sink_class;

static void *sink_new() { return pd_new(sink_class); }
static t_int *sink_perform(t_int *w) {
    auto *x = reinterpret_cast<Sink *>(w[1]);
    auto *in = reinterpret_cast<const t_sample *>(w[2]);
    auto n = static_cast<size_t>(w[3]);
    for (size_t i = 0; i < n; ++i) {
        if (in[i] != in[i]) ++x->nans;  // a branch on every sample: memcheck sees unset ones
        else ++x->others;
    }
    return w + 4;
}
static void sink_dsp(Sink *x, t_signal **sp) {
    dsp_add(sink_perform, 3, x, sp[0]->s_vec, (t_int)sp[0]->s_n);
}

// ---- message sink

struct MessageSink {
    t_object obj;
    size_t seen;
};
static t_class *msink_class;

static void *msink_new() { return pd_new(msink_class); }
static void msink_anything(MessageSink *x, t_symbol *s, int argc, t_atom *argv) {
    x->seen += std::strlen(s->s_name);
    for (int i = 0; i < argc; ++i) {
        if (argv[i].a_type == A_FLOAT) x->seen += argv[i].a_w.w_float != argv[i].a_w.w_float;
        else if (argv[i].a_type == A_SYMBOL) x->seen += std::strlen(argv[i].a_w.w_symbol->s_name);
    }
}

// ---- driver

struct Event {
    long tick;
    bool fill;
    std::string receiver;
    std::vector<std::string> words;  // message atoms, or (fill) kind and seed
};
struct Driver {
    t_object obj;
    t_clock *clock;
    long tick, ticks;
    bool dsp;
    size_t next_event;
    std::vector<Event> *events;  // sorted by tick
};
static t_class *driver_class;

static t_atom parse_atom(const std::string &word) {
    t_atom a;
    if (word.size() == 9 && word[0] == '#') {
        SETFLOAT(&a, from_bits(static_cast<uint32_t>(std::strtoul(word.c_str() + 1, nullptr, 16))));
        return a;
    }
    if (!word.empty() && word[0] == '\'') {
        SETSYMBOL(&a, gensym(word.c_str() + 1));
        return a;
    }
    char *end = nullptr;
    float f = std::strtof(word.c_str(), &end);
    if (!word.empty() && end && *end == 0 && (word[0] != '0' || word.size() == 1 || word[1] == '.')) {
        SETFLOAT(&a, f);
        return a;
    }
    SETSYMBOL(&a, gensym(word.c_str()));
    return a;
}

static void send_words(const std::string &receiver, const std::vector<std::string> &words) {
    t_symbol *r = gensym(receiver.c_str());
    if (!r->s_thing) return;  // its object was deleted: nothing listens any more
    std::vector<t_atom> atoms;
    for (auto &w : words) atoms.push_back(parse_atom(w));
    if (atoms.empty()) return pd_bang(r->s_thing);
    if (atoms[0].a_type == A_SYMBOL)
        return pd_typedmess(r->s_thing, atoms[0].a_w.w_symbol, static_cast<int>(atoms.size() - 1), atoms.data() + 1);
    if (atoms.size() == 1) return pd_float(r->s_thing, atoms[0].a_w.w_float);
    pd_list(r->s_thing, &s_list, static_cast<int>(atoms.size()), atoms.data());
}

static void fill_array(const std::string &name, const std::vector<std::string> &words) {
    auto *a = reinterpret_cast<t_garray *>(pd_findbyclass(gensym(name.c_str()), garray_class));
    int count;
    t_word *vec;
    if (!a || !garray_getfloatwords(a, &count, &vec)) return;
    Hostile h;
    h.kind = kind_from_name(words.empty() ? "mix" : words[0].c_str());
    h.rng = Rng(words.size() > 1 ? std::strtoull(words[1].c_str(), nullptr, 10) : 1);
    h.new_block();
    for (int i = 0; i < count; ++i) vec[i].w_float = h.sample();
}

static void driver_tick(Driver *x) {
    auto &events = *x->events;
    while (x->next_event < events.size() && events[x->next_event].tick <= x->tick) {
        const Event &e = events[x->next_event++];  // copy-free; the vector never changes now
        if (e.fill) fill_array(e.receiver, e.words);
        else send_words(e.receiver, e.words);
    }
    if (x->tick >= x->ticks) {
        post("vlfuzz: done %ld ticks", x->ticks);
        t_atom status;
        SETFLOAT(&status, 0);
        pd_typedmess(gensym("pd")->s_thing, gensym("quit"), 0, &status);
        return;
    }
    ++x->tick;
    clock_delay(x->clock, 64);
}

static void driver_loadbang(Driver *x, t_floatarg action) {
    if (action != 0) return;
    if (x->dsp) send_words("pd", {"dsp", "1"});
    clock_delay(x->clock, 0);
}

static std::vector<std::string> split(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

static void *driver_new(t_symbol *path) {
    auto *x = reinterpret_cast<Driver *>(pd_new(driver_class));
    x->clock = clock_new(x, method(driver_tick));
    clock_setunit(x->clock, 1, 1);
    x->events = new std::vector<Event>;
    x->dsp = true;
    std::string file = path->s_name;
    if (!file.empty() && file[0] != '/') file = std::string(canvas_getcurrentdir()->s_name) + "/" + file;
    std::ifstream in(file);
    if (!in) pd_error(x, "vlfuzz_driver: %s: can't open", file.c_str());
    std::string line;
    while (std::getline(in, line)) {
        auto words = split(line);
        if (words.empty()) continue;
        if (words[0] == "ticks" && words.size() == 2) x->ticks = std::atol(words[1].c_str());
        else if (words[0] == "nodsp") x->dsp = false;
        else if ((words[0] == "at" || words[0] == "fill") && words.size() >= 3)
            x->events->push_back({std::atol(words[1].c_str()), words[0] == "fill", words[2],
                                  std::vector<std::string>(words.begin() + 3, words.end())});
    }
    std::stable_sort(x->events->begin(), x->events->end(),
                     [](const Event &a, const Event &b) { return a.tick < b.tick; });
    return x;
}

static void driver_free(Driver *x) {
    clock_free(x->clock);
    delete x->events;
}

// ---- probe

struct Probe {
    t_object obj;
    std::vector<t_symbol *> *canvases;
};
static t_class *probe_class;

static void *probe_new(t_symbol *, int argc, t_atom *argv) {
    auto *x = reinterpret_cast<Probe *>(pd_new(probe_class));
    x->canvases = new std::vector<t_symbol *>;
    for (int i = 0; i < argc; ++i) x->canvases->push_back(atom_getsymbol(argv + i));
    return x;
}
static void probe_loadbang(Probe *x, t_floatarg action) {
    if (action != 0) return;
    for (t_symbol *name : *x->canvases) {
        t_pd *bound = gensym(("pd-" + std::string(name->s_name)).c_str())->s_thing;
        t_object *first = nullptr;
        if (bound && *bound == canvas_class && reinterpret_cast<t_glist *>(bound)->gl_list)
            first = pd_checkobject(&reinterpret_cast<t_glist *>(bound)->gl_list->g_pd);
        if (!first) {
            post("vlfuzz_probe: %s none", name->s_name);
            continue;
        }
        std::string in, out;
        for (int i = 0; i < obj_ninlets(first); ++i) in += obj_issignalinlet(first, i) ? 's' : 'c';
        for (int o = 0; o < obj_noutlets(first); ++o) out += obj_issignaloutlet(first, o) ? 's' : 'c';
        post("vlfuzz_probe: %s in %s out %s", name->s_name, in.empty() ? "-" : in.c_str(), out.empty() ? "-" : out.c_str());
    }
}
static void probe_free(Probe *x) { delete x->canvases; }

EXPORT void vlfuzz_setup() {
    source_class = class_new(gensym("vlfuzz_source~"), ctor(source_new), method(source_free),
                             sizeof(Source), CLASS_DEFAULT, A_DEFSYMBOL, A_DEFFLOAT, A_DEFFLOAT, A_NULL);
    class_addmethod(source_class, method(source_dsp), gensym("dsp"), A_CANT, A_NULL);
    class_addmethod(source_class, method(source_kind), gensym("kind"), A_DEFSYMBOL, A_DEFFLOAT, A_NULL);

    sink_class = class_new(gensym("vlfuzz_sink~"), ctor(sink_new), nullptr, sizeof(Sink),
                           CLASS_DEFAULT, A_NULL);
    class_domainsignalin(sink_class, offsetof(Sink, main_float));
    class_addmethod(sink_class, method(sink_dsp), gensym("dsp"), A_CANT, A_NULL);

    msink_class = class_new(gensym("vlfuzz_msink"), ctor(msink_new), nullptr, sizeof(MessageSink),
                            CLASS_DEFAULT, A_NULL);
    class_addanything(msink_class, method(msink_anything));

    driver_class = class_new(gensym("vlfuzz_driver"), ctor(driver_new), method(driver_free),
                             sizeof(Driver), CLASS_NOINLET, A_SYMBOL, A_NULL);
    class_addmethod(driver_class, method(driver_loadbang), gensym("loadbang"), A_DEFFLOAT, A_NULL);

    probe_class = class_new(gensym("vlfuzz_probe"), ctor(probe_new), method(probe_free), sizeof(Probe),
                            CLASS_NOINLET, A_GIMME, A_NULL);
    class_addmethod(probe_class, method(probe_loadbang), gensym("loadbang"), A_DEFFLOAT, A_NULL);
}
