// The robustness suite's generator and runner. From a seed it writes Pd patches that create every
// built class with hostile creation arguments, drive every inlet with hostile messages and signals
// in contexts of many block sizes and overlaps, rebuild DSP, create and delete objects and resize
// and delete arrays while DSP runs; it runs each patch in the real host under a time bound, with
// the sanitizer build preloaded (or under valgrind), and reports every crash, hang, sanitizer
// report and leak with the seed and the patch that reproduces it.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "class_list.h"

namespace {

// The host runs under emulation (qemu-user), some twenty to a hundred times slower.
#ifdef VLFUZZ_HOST_EMULATED
constexpr bool host_emulated = true;
#else
constexpr bool host_emulated = false;
#endif

// ---------------------------------------------------------------------------------------------
// The class table

using Choice = std::vector<std::string>;  // alternatives for one argument position
// One message a class understands. The table text set:f|s:a parses to selector "set" with two
// positions: the first takes an "f" or an "s" alternative, the second an "a". choice_atom() gives
// the letters their meaning.
struct MessageShape {
    std::string selector;
    std::vector<Choice> positions;
};
// One row of the class table. inlets and outlets hold one letter per port in port order, so a
// letter's index is the port number used in connections. An "s" is a signal port, and a "c" outlet
// sends messages.
struct ClassRow {
    std::string name, inlets, arg_inlets, outlets;
    std::vector<Choice> arguments;
    std::vector<MessageShape> messages;
    // Restricts what the generator sends: messages come from the row's own list, and free words
    // are plain lowercase letters. other_class() also skips such rows when it draws.
    bool closed = false;
    bool takes_arguments() const { return !arguments.empty(); }
    // Some classes have different inlets once they get a creation argument. An arg_inlets of "="
    // means the inlets stay the same; otherwise one argument or more selects arg_inlets.
    const std::string &inlets_for(size_t argc) const { return argc && arg_inlets != "=" ? arg_inlets : inlets; }
};

// Empty parts in the middle are kept, but a trailing separator adds nothing: "a,,b" gives three
// parts, "a," gives one, and empty text gives none.
std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// Each text is one argument position, with its alternatives separated by bars: {"f|s", "a"}
// becomes two positions with two choices and one choice.
std::vector<Choice> parse_positions(const std::vector<std::string> &texts) {
    std::vector<Choice> positions;
    for (auto &text : texts) positions.push_back(split(text, '|'));
    return positions;
}

// A row is seven fields separated by white space: name, inlets, inlets with arguments, outlets,
// arguments, messages, flags. Blank lines and lines starting with # are skipped, and a row with
// fewer fields stops the program through an exception that main() reports.
std::map<std::string, ClassRow> read_table(const std::string &path) {
    std::map<std::string, ClassRow> table;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        ClassRow row;
        std::string arguments, messages, flags;
        if (!(words >> row.name >> row.inlets >> row.arg_inlets >> row.outlets >> arguments >> messages >> flags))
            throw std::runtime_error("bad table row: " + line);
        // An empty field cannot be read with >>, so the table writes "-" for no ports. Clearing it
        // here keeps the dash from counting as a port letter.
        if (row.inlets == "-") row.inlets.clear();
        if (row.outlets == "-") row.outlets.clear();
        if (arguments != "-") row.arguments = parse_positions(split(arguments, ','));
        if (messages != "-")
            for (auto &m : split(messages, ',')) {
                // The part before the first colon is the selector and each further part is one
                // argument position. A message without a colon, such as clear, ends up with no
                // positions.
                auto parts = split(m, ':');
                row.messages.push_back({parts[0], parse_positions({parts.begin() + 1, parts.end()})});
            }
        row.closed = flags.find("closed") != std::string::npos;
        // A later row of the same name replaces the earlier one.
        table[row.name] = row;
    }
    return table;
}

// ---------------------------------------------------------------------------------------------
// Randomness and hostile values

struct Rng {
    uint64_t state;
    // The seed is scrambled and one output is thrown away before the first draw. All randomness of
    // a case comes from this one state, so adding, removing or reordering a draw changes the cases
    // that existing seeds stand for.
    explicit Rng(uint64_t seed) : state(seed ^ 0x9E3779B97F4A7C15ull) { next(); }
    uint64_t next() {  // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n-1. For n of zero or less it returns 0 without advancing the state.
    int below(int n) { return n > 0 ? static_cast<int>(next() % static_cast<uint64_t>(n)) : 0; }
    // The top 53 bits, scaled by two to the power of -53, give a double from 0 up to but not
    // including 1. So p = 0 never succeeds and p = 1 always does.
    bool chance(double p) { return (next() >> 11) * (1.0 / 9007199254740992.0) < p; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * ((next() >> 11) * (1.0 / 9007199254740992.0)); }
    // The vector must not be empty, because below(0) is 0 and would index a missing element. The
    // result refers into the vector, so the vector has to outlive its use.
    template <class T> const T &pick(const std::vector<T> &v) { return v[below(static_cast<int>(v.size()))]; }
};

// Derives the seed of case number index from the run's seed. It depends on nothing else, so a case
// keeps its seed whichever worker runs it and however many jobs there are.
uint64_t mix_seed(uint64_t seed, uint64_t index) { return Rng(seed * 0x100000001B3ull + index).next(); }

// A float as the driver reads it (any bits) and as a patch file can hold it (no NaN: that becomes
// the symbol "nan", itself a hostile argument).
struct FloatText {
    // The two forms can differ: script is what goes into case.script, patch what goes into
    // case.pd.
    std::string script, patch;
};
// Entries starting with # spell out the bits of a float, which allows NaNs and denormals in the
// script. The patch form of inf is 1e39, which lies beyond the largest finite single-precision
// value, about 3.4e38. Other entries sit at the edges of integer conversion: 2147483648 is one
// past the largest 32-bit signed integer, and 16777217 is the first whole number a float cannot
// hold.
const std::vector<FloatText> hostile_floats = {
    {"#7fc00000", "nan"}, {"#ffc00000", "-nan"}, {"#7f800001", "nan"}, {"inf", "1e39"}, {"-inf", "-1e39"},
    {"0", "0"}, {"-0", "-0"}, {"#00000001", "1e-45"}, {"#80000001", "-1e-45"}, {"#007fffff", "1e-39"},
    {"3.4028235e38", "3.4028235e38"}, {"-3.4028235e38", "-3.4028235e38"}, {"1e30", "1e30"},
    {"-1e30", "-1e30"}, {"2147483648", "2147483648"}, {"-2147483649", "-2147483649"},
    {"9.3e18", "9.3e18"}, {"-9.3e18", "-9.3e18"}, {"4294967296", "4294967296"}, {"1e10", "1e10"},
    {"65536", "65536"}, {"65535", "65535"}, {"-1", "-1"}, {"-3", "-3"}, {"0.5", "0.5"}, {"1.5", "1.5"},
    {"2.9", "2.9"}, {"-2.9", "-2.9"}, {"7.5", "7.5"}, {"1e-6", "1e-6"}, {"1e-30", "1e-30"},
    {"1.1754944e-38", "1.1754944e-38"}, {"9.22337204e18", "9.22337204e18"}, {"-9.22337204e18", "-9.22337204e18"},
    {"-2147483648", "-2147483648"}, {"16777217", "16777217"}, {"8388608.5", "8388608.5"},
};

// Nine significant digits are enough to bring a single-precision value back exactly. The callers
// pass finite values, so the same text serves as both forms.
FloatText plain_float(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", v);
    return {text, text};
}

// A third of the draws are hostile values. The rest are small integers from -1 to 10, fractions
// within 100 of zero, integers within 70000 of zero, and neighbours of powers of two up to 2^20.
FloatText random_float(Rng &rng) {
    switch (rng.below(6)) {
        case 0: case 1: return rng.pick(hostile_floats);
        case 2: return plain_float(rng.below(12) - 1);
        case 3: return plain_float(rng.uniform(-100, 100));
        case 4: return plain_float(rng.below(140001) - 70000);
        // Lands one below, on, or one above a power of two, where size checks tend to go wrong. An
        // exponent of 6 and a second draw of 0 give 64 + 0 - 1 = 63.
        default: return plain_float(std::ldexp(1.0, rng.below(21)) + rng.below(3) - 1);
    }
}

// generate() creates arrays and their holders for the first three names only. The last two
// therefore test how a class copes with the name of an array that is not there.
const std::vector<std::string> array_names = {"fzA0", "fzA1", "fzA2", "fzA3", "fzMissing"};
const std::vector<std::string> junk_words = {
    "bang", "float", "symbol", "list", "set", "clear", "overlap", "precision", "foo", "ascending",
    "descending", "unused", "hann", "kaiser", "rgb", "grey", "count", "increment", "minimum",
    "maximum", "min_freq", "max_freq", "resize", "dsp", "x", "-", "~", "a.b", "fzA0", "fzMissing",
};

std::string random_word(Rng &rng) {
    // One word in twenty is 200 to 3199 characters long, to press on fixed-size buffers for
    // symbols and messages.
    if (rng.chance(0.05)) return std::string(static_cast<size_t>(200 + rng.below(3000)), 'w');
    if (rng.chance(0.3)) {
        std::string w;
        for (int i = 0, n = 1 + rng.below(8); i < n; ++i) w += static_cast<char>('a' + rng.below(26));
        return w;
    }
    return rng.pick(junk_words);
}

// One atom; `patch_text` selects the form a patch file can hold.
struct Atom {
    // Both forms are made together, so one drawn atom can be written into a patch or into the
    // script without another draw.
    std::string script, patch;
};
Atom float_atom(Rng &rng) {
    auto f = random_float(rng);
    return {f.script, f.patch};
}
// The leading quote tells the driver to take the rest as a symbol. Without it a word such as inf
// or nan would be read as a float. The patch form has no such mark.
Atom word_atom(const std::string &w) { return {"'" + w, w}; }

// A safe word for classes that run their messages as commands: letters and digits only.
Atom safe_word(Rng &rng) {
    // One to ten letters from a to z, so the word holds no spaces, quotes, path separators or
    // shell characters.
    std::string w;
    for (int i = 0, n = 1 + rng.below(10); i < n; ++i) w += static_cast<char>('a' + rng.below(26));
    return word_atom(w);
}

// Turns one alternative from the table into an atom: f is a float, a an array name, s a word, and
// x a float or a word with equal chance. Other text is used literally, so these four letters
// cannot be table literals. For closed rows, s and x draw from safe_word().
Atom choice_atom(Rng &rng, const Choice &choice, bool closed) {
    const std::string &alternative = rng.pick(choice);
    if (alternative == "f") return float_atom(rng);
    if (alternative == "a") return word_atom(rng.pick(array_names));
    if (alternative == "s") return closed ? safe_word(rng) : word_atom(random_word(rng));
    if (alternative == "x") {
        if (closed) return rng.chance(0.5) ? float_atom(rng) : safe_word(rng);
        return rng.chance(0.5) ? float_atom(rng) : word_atom(random_word(rng));
    }
    return word_atom(alternative);
}

Atom junk_atom(Rng &rng, bool closed) {
    if (rng.chance(0.5)) return float_atom(rng);
    return closed ? safe_word(rng) : word_atom(random_word(rng));
}

// Arguments for the positions: conforming, mistyped, too many, too few.
std::vector<Atom> fill_positions(Rng &rng, const std::vector<Choice> &positions, bool closed) {
    std::vector<Atom> atoms;
    // The mode picks how well the atoms fit. Modes 0 to 4 fill a leading part of the positions,
    // and 5 and 6 fill them all correctly. Mode 7 adds extra atoms half the time, 8 may swap each
    // atom for junk, and 9 does both, with extras every time.
    int mode = rng.below(10);
    size_t count = positions.size();
    // At least one atom is kept when there are positions: three positions give one, two or three
    // atoms. Creation without arguments is left to creation_arguments().
    if (mode < 5) count = positions.empty() ? 0 : 1 + rng.below(static_cast<int>(positions.size()));
    for (size_t i = 0; i < count; ++i) {
        bool mistyped = mode >= 8 && rng.chance(0.5);
        atoms.push_back(mistyped ? junk_atom(rng, closed) : choice_atom(rng, positions[i], closed));
    }
    if (mode == 9 || (mode == 7 && rng.chance(0.5))) {
        // Usually one to four atoms too many, but one time in ten 200 to 3199 of them, to overrun
        // storage sized for an ordinary argument list.
        int extra = rng.chance(0.1) ? 200 + rng.below(3000) : 1 + rng.below(4);
        for (int i = 0; i < extra; ++i)
            atoms.push_back(positions.empty() || rng.chance(0.5) ? junk_atom(rng, closed)
                                                                  : choice_atom(rng, positions.back(), closed));
    }
    return atoms;
}

// One time in five a class that takes arguments gets none, so its form without arguments is tested
// too. The caller must then pick the inlets with inlets_for(), from the number of atoms returned.
std::vector<Atom> creation_arguments(Rng &rng, const ClassRow &row) {
    if (!row.takes_arguments() || rng.chance(0.2)) return {};
    return fill_positions(rng, row.arguments, row.closed);
}

// ---------------------------------------------------------------------------------------------
// The case: a patch and the driver's script

struct Figures {
    // The generator fills these for a single case, and Runner adds them to the totals of the whole
    // run. They describe what was written into the patch and script, not what the host confirmed.
    long runs = 0, instances = 0, messages = 0, rebuilds = 0, dynamic = 0, array_events = 0, ticks = 0;
    double slowest = 0;  // seconds of the longest case
    std::set<std::string> contexts, classes;
    std::set<int> sizes, overlaps;
    // Counts are summed, the slowest time is a maximum and the sets are merged, so a class or
    // block size met in many cases counts once. Runner calls this while holding its lock.
    void add(const Figures &f) {
        runs += f.runs, instances += f.instances, messages += f.messages, rebuilds += f.rebuilds;
        dynamic += f.dynamic, array_events += f.array_events, ticks += f.ticks;
        slowest = std::max(slowest, f.slowest);
        contexts.insert(f.contexts.begin(), f.contexts.end());
        classes.insert(f.classes.begin(), f.classes.end());
        sizes.insert(f.sizes.begin(), f.sizes.end());
        overlaps.insert(f.overlaps.begin(), f.overlaps.end());
    }
};

// generate() takes the sizes above 5 from here for every case. The sizes up to 5 come from its own
// small sets, because of the buffer rule explained at allowed_sizes.
const std::vector<int> block_sizes = {1, 2, 3, 4, 5, 64, 1024, 8192, 65536};
const std::vector<int> overlaps = {1, 2, 4, 8};
const std::vector<int> sample_rates = {44100, 44100, 48000, 96000, 22050, 8000};

// Collects the text of one canvas. count is the number the next object will get, and connection
// lines refer to objects by these numbers, so objects have to be added in the order in which the
// host will read them.
struct Canvas {
    std::ostringstream lines;
    int count = 0;
    // Must be called once per object. A whole subpatch, from its canvas line to its restore line,
    // goes in as one call because its parent counts it as one object.
    int add(const std::string &line) {
        lines << line << "\n";
        return count++;
    }
    int obj(const std::string &text) { return add("#X obj 10 " + std::to_string(10 + 20 * (count % 40)) + " " + text + ";"); }
    // Writes to the text without raising count, since connections take no object number.
    void connect(int a, int outlet, int b, int inlet) {
        lines << "#X connect " << a << " " << outlet << " " << b << " " << inlet << ";\n";
    }
};

// Each atom brings its own leading space, so the result can be appended directly to a class name
// or selector, and an empty list adds nothing.
std::string join_patch(const std::vector<Atom> &atoms) {
    std::string s;
    for (auto &a : atoms) s += " " + a.patch;
    return s;
}
std::string join_script(const std::vector<Atom> &atoms) {
    std::string s;
    for (auto &a : atoms) s += " " + a.script;
    return s;
}

struct Generated {
    std::string patch, script;
    int sample_rate;
    Figures figures;
};

struct Generator {
    Rng rng;
    // Held by reference, as is focus, so the table must outlive the generator. Instances keep
    // pointers to its rows as well.
    const std::map<std::string, ClassRow> &table;
    std::vector<std::string> classes;  // built and listed
    const ClassRow &focus;
    bool short_pass;
    // Grows through the whole of generate() and is not reset, so one Generator makes one case.
    std::ostringstream script;
    Figures figures;
    long ticks;
    // Numbers the receivers across all canvases, both static ones and those made while running. A
    // name is thus used once, and a message reaches the one inlet it was written for.
    long receiver_serial = 0;

    struct Instance {
        const ClassRow *row;
        int index;  // in its canvas
    };

    Generator(uint64_t seed, const std::map<std::string, ClassRow> &t, std::vector<std::string> c,
              const ClassRow &f, bool s)
        : rng(seed), table(t), classes(std::move(c)), focus(f), short_pass(s) {}

    // Draws up to twenty times for a class that is not closed. If none turns up it falls back to
    // the focus, so the result can be the focus itself, closed or not.
    const ClassRow &other_class() {
        for (int tries = 0; tries < 20; ++tries) {
            const ClassRow &row = table.at(rng.pick(classes));
            if (!row.closed) return row;
        }
        return focus;
    }

    // Lines are written in the order they are generated, not in order of tick: the messages for
    // the static objects come before the events, whatever their ticks.
    void at(long tick, const std::string &receiver, const std::string &text) {
        script << "at " << tick << " " << receiver << " " << text << "\n";
    }
    long some_tick() { return rng.below(static_cast<int>(ticks)); }

    // A message for one inlet of an instance.
    std::string inlet_message(const ClassRow &row, char inlet, bool left) {
        // A closed row must list at least one message, because pick() cannot draw from an empty
        // list.
        if (row.closed) {  // only what the table lists, with safe words
            const MessageShape &m = rng.pick(row.messages);
            return m.selector + join_script(fill_positions(rng, m.positions, true));
        }
        // On the left inlet of a class with listed messages, rolls 0 to 4 send one of those, 5 to
        // 7 a float and 8 or 9 junk. On other inlets, rolls 0 to 7 all send a float. An "f" inlet
        // gets a float wherever junk would have come.
        int roll = rng.below(10);
        if (left && !row.messages.empty() && roll < 5) {
            const MessageShape &m = rng.pick(row.messages);
            return m.selector + join_script(fill_positions(rng, m.positions, false));
        }
        if (roll < 8 || inlet == 'f') return float_atom(rng).script;
        std::vector<Atom> junk;
        for (int i = 0, n = rng.below(5); i < n; ++i) junk.push_back(junk_atom(rng, false));
        std::string selector = rng.chance(0.3) ? "list" : random_word(rng);
        // Only the selector is borrowed; the junk arguments stay. A class thus sees selectors that
        // are real elsewhere, such as one it shares with a relative, with arguments that fit
        // neither.
        if (rng.chance(0.3)) {  // another class's selector
            const ClassRow &other = table.at(rng.pick(classes));
            if (!other.messages.empty()) selector = rng.pick(other.messages).selector;
        }
        return selector + join_script(junk);
    }

    // Where objects go: lines of a canvas of the patch, or creation messages to a canvas sent by
    // the script while DSP runs.
    struct Placer {
        // This pointer decides between the two ways of placing: null means that the name, tick and
        // counter below are used, so all three must then be set.
        Canvas *canvas = nullptr;  // static placement
        std::string canvas_name;   // dynamic placement: messages to this canvas at `tick`
        long tick = 0;
        int *dynamic_count = nullptr;
    };

    // Returns the new object's number in its canvas, for use with wire(). In a running canvas the
    // host reports no number back, so it is predicted from a counter. The prediction holds only if
    // creations are written in time order and the counter returns to zero with each clear.
    int place(Generator::Placer &p, const std::string &text) {
        if (p.canvas) return p.canvas->obj(text);
        at(p.tick, p.canvas_name, "obj 10 10 " + text);
        return (*p.dynamic_count)++;
    }
    // Both ends must already have been placed through the same kind of placer in the same canvas,
    // since the numbers mean nothing elsewhere.
    void wire(Generator::Placer &p, int a, int outlet, int b, int inlet) {
        if (p.canvas) return p.canvas->connect(a, outlet, b, inlet);
        at(p.tick, p.canvas_name, "connect " + std::to_string(a) + " " + std::to_string(outlet) + " " +
                                      std::to_string(b) + " " + std::to_string(inlet));
    }

    std::string source_text(bool dynamic) {
        // mix and blocks appear twice to double their share of the draws. The number that follows
        // the kind is drawn from the case's generator, so a case repeats with the same source
        // arguments.
        static const std::vector<std::string> kinds = {
            "zero", "nzero", "nan", "nnan", "inf", "ninf", "max", "nmax", "denorm", "ndenorm", "min",
            "one", "impulse", "noise", "bits", "huge", "ints", "ramp", "mix", "mix", "blocks", "blocks", "const"};
        std::string kind = rng.pick(kinds);
        // The driver would read "inf" and "nan" as floats: quote the kind.
        return std::string("vlfuzz_source~ ") + (dynamic ? "'" : "") + kind + " " + std::to_string(rng.below(1000000)) +
               (kind == "const" ? " " + plain_float(rng.uniform(-70000, 70000)).patch : "");
    }

    // Creates one instance with its sources, receivers and sinks; earlier instances of the same
    // canvas may feed it, and it joins them.
    void instantiate(Placer &p, const ClassRow &row, std::vector<Instance> &earlier) {
        bool dynamic = !p.canvas;
        auto args = creation_arguments(rng, row);
        // The instance goes in first and its helpers follow. Its number is fixed here, and all
        // later wires refer to it.
        Instance inst{&row, place(p, row.name + (dynamic ? join_script(args) : join_patch(args)))};
        ++figures.instances;
        figures.classes.insert(row.name);
        // The port letters depend on whether any arguments were really drawn, so this has to come
        // after creation_arguments().
        const std::string &inlets = row.inlets_for(args.size());
        int shared_source = -1;
        for (size_t i = 0; i < inlets.size(); ++i) {
            if (inlets[i] == 's') {
                // Rolls 0 to 5 connect a test source, and 6 and 7 an earlier instance's signal
                // outlet if there is one. Otherwise the inlet stays without a signal, a case that
                // classes must handle too.
                int roll = rng.below(10);
                std::vector<std::pair<int, int>> feeds;  // earlier instances' signal outlets
                for (auto &e : earlier)
                    for (size_t o = 0; o < e.row->outlets.size(); ++o)
                        if (e.row->outlets[o] == 's') feeds.push_back({e.index, static_cast<int>(o)});
                if (roll < 6) {
                    // The first fed inlet makes a new source. Later ones make another four times
                    // in five and otherwise reuse the last, so that two inlets can carry the same
                    // signal.
                    if (shared_source < 0 || rng.chance(0.8)) shared_source = place(p, source_text(dynamic));
                    wire(p, shared_source, 0, inst.index, static_cast<int>(i));
                } else if (roll < 8 && !feeds.empty()) {
                    auto f = rng.pick(feeds);
                    wire(p, f.first, f.second, inst.index, static_cast<int>(i));
                }
            }
            // Messages an earlier instance sends, sometimes from inside DSP processing.
            if (!row.closed && rng.chance(0.15))
                for (auto &e : earlier)
                    for (size_t o = 0; o < e.row->outlets.size(); ++o)
                        if (e.row->outlets[o] == 'c' && rng.chance(0.5))
                            wire(p, e.index, static_cast<int>(o), inst.index, static_cast<int>(i));
            // Every inlet gets a receiver, through which the script sends it messages.
            std::string receiver = "fzr" + std::to_string(receiver_serial++);
            int r = place(p, "r " + receiver);
            wire(p, r, 0, inst.index, static_cast<int>(i));
            int n = short_pass ? rng.below(6) : rng.below(16);
            // An object made while running exists only from its creation tick on, so its messages
            // are spread from there to the end. With 240 ticks and creation at 238 they fall on
            // 238 or 239; the maximum with 1 covers a creation at the very last tick.
            long from = dynamic ? p.tick : 0;
            for (int k = 0; k < n; ++k) {
                at(from + rng.below(static_cast<int>(std::max(1L, ticks - from))), receiver,
                   inlet_message(row, inlets[i], i == 0));
                ++figures.messages;
            }
        }
        for (size_t o = 0; o < row.outlets.size(); ++o) {
            // Some signal outlets are left open on purpose, while message outlets are always
            // connected.
            if (row.outlets[o] == 's' && rng.chance(0.85)) wire(p, inst.index, static_cast<int>(o), place(p, "vlfuzz_sink~"), 0);
            if (row.outlets[o] == 'c') wire(p, inst.index, static_cast<int>(o), place(p, "vlfuzz_msink"), 0);
        }
        // Added after its own inlets are wired, so an instance cannot feed itself. Wires between
        // instances run from earlier to later ones and form no loop.
        earlier.push_back(inst);
    }

    // Pd 0.53.1 keeps free signal buffers in lists by the power of two of their allocated size, but
    // takes one for a context of N samples from the list of the power of two at or below N: a
    // 5-sample context can get the 4-sample buffer of a 3- or 4-sample context, a 3-sample one the
    // buffer of a 2-sample context, and any object, vanilla ones too, then writes past it. A case
    // therefore keeps to small sizes that cannot meet so: {1, 2, 4}, {1, 3, 4} or {1, 2, 5}.
    std::vector<int> allowed_sizes;

    // A context's text; `period` is the number of 64-sample ticks between two of its blocks.
    std::string block_text(long &period) {
        int size = rng.pick(allowed_sizes);
        // Under emulation the largest blocks alone would take minutes a case: the short pass
        // keeps to 8192 there (the draw stays, so the seed gives the same cases otherwise).
        if (short_pass && size > 8192 && (rng.chance(0.5) || host_emulated)) size = 8192;
        int overlap = rng.pick(overlaps);
        std::string text = std::to_string(size) + " " + std::to_string(overlap);
        double resampling = 1;
        // One context in ten is resampled, by 2 or by 0.5. The factor becomes a third argument and
        // also enters the period below.
        if (rng.chance(0.1)) resampling = rng.chance(0.5) ? 2 : 0.5, text += resampling == 2 ? " 2" : " 0.5";
        // 8192 samples with overlap 2 give a block every 64 ticks. 64 samples with overlap 4 give
        // 0.25, which is cut to 0 and raised to 1. The longest case, 65536 samples at half rate
        // without overlap, needs 2048 ticks, and three of those still fit under the 6200 that
        // generate() allows.
        period = std::max(1L, static_cast<long>(size / (overlap * resampling) / 64));
        figures.contexts.insert(text);
        figures.sizes.insert(size);
        figures.overlaps.insert(overlap);
        return text;
    }

    // Builds the top patch in order: arrays, driver, contexts, then the timed events. The contexts
    // come before the events because they may lengthen the run, and the event ticks are drawn from
    // its final length.
    Generated generate() {
        Generated g;
        g.sample_rate = rng.pick(sample_rates);
        // A short pass starts from 40 to 239 ticks and a full one from 100 to 1499. Slow contexts
        // can raise this further below.
        ticks = short_pass ? 40 + rng.below(200) : 100 + rng.below(1400);
        figures.runs = 1;
        static const std::vector<std::vector<int>> small_sizes = {{1, 2, 4}, {1, 3, 4}, {1, 2, 5}};
        // One small set per case applies to all its contexts, including those that a later event
        // resizes, because free buffers are shared by the whole host process.
        allowed_sizes = rng.pick(small_sizes);
        for (int size : block_sizes)
            if (size > 5) allowed_sizes.push_back(size);
        if (rng.chance(0.05)) script << "nodsp\n";

        std::ostringstream patch;
        patch << "#N canvas 0 0 900 700 12;\n";
        // Only the count of this canvas is used, to space the objects down the page. The text of
        // the top level goes straight into the patch stream.
        Canvas top;
        // Arrays, each in a holder subpatch so that a script can delete and recreate it.
        for (int a = 0; a < 3; ++a) {
            const std::string &name = array_names[a];
            static const std::vector<int> sizes = {1, 2, 3, 4, 5, 64, 64, 100, 1024, 8192, 65536};
            int size = rng.pick(sizes);
            std::string holder = "arr-" + name;
            // The two forms delete differently in the host, so both are drawn: a bare array in a
            // graph, or an array or table object.
            if (rng.chance(0.3)) {  // a graph: its deletion does not rebuild DSP
                patch << "#N canvas 0 0 300 200 " << holder << " 0;\n#N canvas 0 0 450 300 (subpatch) 0;\n"
                      << "#X array " << name << " " << size << " float 2;\n#X coords 0 1 " << size
                      << " -1 200 140 1;\n#X restore 10 10 graph;\n";
            } else {
                patch << "#N canvas 0 0 300 200 " << holder << " 0;\n#X obj 10 10 "
                      << (rng.chance(0.5) ? "array define " : "table ") << name << " " << size << ";\n";
            }
            // Pd lets a subpatch receive messages under its name with "pd-" in front. That is how
            // the events reach this holder, as pd-arr- followed by the array's name.
            patch << "#X restore 10 " << 10 + 30 * top.count << " pd " << holder << ";\n";
            ++top.count;
            if (rng.chance(0.5)) script << "fill 0 " << name << " " << (rng.chance(0.5) ? "mix" : "bits") << " " << rng.below(1000) << "\n";
        }
        // The script is named without a folder, so the host has to be started inside the case's
        // own folder.
        patch << "#X obj 10 " << 10 + 30 * top.count++ << " vlfuzz_driver case.script;\n";

        int contexts = 1 + rng.below(3);
        // One counter per context, holding the number the next object in its fzdyn canvas will
        // get. Placers point into this vector, so it must not change size after this line.
        std::vector<int> dynamic_counts(contexts, 0);
        std::vector<bool> switched(contexts, false);
        for (int k = 0; k < contexts; ++k) {
            Canvas ctx;
            long period;
            switched[k] = rng.chance(0.2);
            // A switch~ context can also be turned off and on during the run, which the events do
            // only where switched[k] is set.
            int block = ctx.obj((switched[k] ? "switch~ " : "block~ ") + block_text(period));
            // Long enough for a few blocks of the slowest context.
            ticks = std::max(ticks, std::min(3 * period, 6200L));
            // Gives the block object a receiver, so that events can send it new settings or on and
            // off messages while DSP runs.
            ctx.connect(ctx.obj("r fzblk" + std::to_string(k)), 0, block, 0);
            // An empty subpatch inside the context, into which events create objects. Being
            // inside, it runs under the context's block size unless it gets a block~ of its own.
            ctx.add("#N canvas 0 0 450 300 fzdyn" + std::to_string(k) + " 0;\n#X restore 300 10 pd fzdyn" +
                    std::to_string(k) + ";");
            Placer p;
            p.canvas = &ctx;
            std::vector<Instance> earlier;
            for (int i = 0, n = 1 + rng.below(3); i < n; ++i) {
                // A neighbour placed before the focus can feed it, and one placed after the loop
                // can be fed by it. A closed focus gets no neighbours in front.
                if (rng.chance(0.3) && !focus.closed) instantiate(p, other_class(), earlier);
                instantiate(p, focus, earlier);
            }
            if (rng.chance(0.5)) instantiate(p, other_class(), earlier);
            patch << "#N canvas 0 0 900 700 fzctx" << k << " 0;\n" << ctx.lines.str() << "#X restore 200 "
                  << 10 + 30 * top.count++ << " pd fzctx" << k << ";\n";
        }

        // Events while the patch runs.
        int events = short_pass ? 3 + rng.below(12) : 5 + rng.below(60);
        // In time order, so that the objects created in a canvas are counted as the host counts them.
        std::vector<long> event_ticks;
        for (int e = 0; e < events; ++e) event_ticks.push_back(some_tick());
        std::sort(event_ticks.begin(), event_ticks.end());
        // The first tick at which a context is free again after objects were created in it.
        // Several rounds of creation reach past their event's own tick, so the next event has to
        // wait for them.
        std::vector<long> dynamic_busy(contexts, 0);
        for (long tick : event_ticks) {
            int k = rng.below(contexts);
            // With three rounds at tick 50, objects appear at 50, 52 and 54 and the context is
            // busy until 56. An event drawn for tick 51 in that context then moves to 56, which
            // keeps the predicted object numbers right.
            tick = std::min(ticks, std::max(tick, dynamic_busy[k]));  // the last tick still runs
            std::string ks = std::to_string(k);
            // Shares out of 100: 10 for DSP off and on, 10 for new block settings, 5 for
            // switching, 30 for creating objects, 7 for clearing, 28 for arrays and 10 for junk.
            // Where the context has no switch~, its 5 go to creating objects.
            int roll = rng.below(100);
            if (roll < 10) {
                at(tick, "pd", "dsp 0");
                // DSP comes back 0 to 29 ticks later, so other events can fall into the gap while
                // it is off.
                at(std::min(ticks, tick + rng.below(30)), "pd", "dsp 1");
                figures.rebuilds += 2;
            } else if (roll < 20) {
                long period;
                // The period is not used here. The run keeps its length, so a context set to large
                // blocks late in the run may not complete one.
                at(tick, "fzblk" + ks, "set " + block_text(period));
                ++figures.rebuilds;
            } else if (roll < 25 && switched[k]) {
                at(tick, "fzblk" + ks, rng.chance(0.5) ? "0" : "1");
                ++figures.rebuilds;
            } else if (roll < 55) {  // create objects while DSP runs, sometimes many times over
                // More than one round creates and clears the same canvas in quick succession, up
                // to 5 times in a short pass and 16 in a full one.
                int rounds = rng.chance(0.3) ? 2 + rng.below(short_pass ? 4 : 15) : 1;
                for (int r = 0; r < rounds; ++r) {
                    Placer p;
                    p.canvas_name = "pd-fzdyn" + ks;
                    p.tick = std::min(ticks, tick + r * 2);
                    p.dynamic_count = &dynamic_counts[k];
                    // Done only in an empty canvas, so this step cannot add a second block~ to one
                    // that is still filled.
                    if (*p.dynamic_count == 0 && rng.chance(0.2)) {
                        long period;
                        place(p, "block~ " + block_text(period));
                    }
                    // Starts empty for every round, so a new object is not wired to objects of
                    // earlier rounds, which may be gone by then.
                    std::vector<Instance> earlier;
                    const ClassRow &row = rng.chance(0.7) ? focus : other_class();
                    instantiate(p, row, earlier);
                    ++figures.dynamic;
                    // Repeated rounds are cleared one tick after creation, and a single round half
                    // the time. What stays behind is met by later events or by the final clear.
                    if (rounds > 1 || rng.chance(0.5)) {
                        at(std::min(ticks, p.tick + 1), "pd-fzdyn" + ks, "clear");
                        // The emptied canvas numbers its objects from 0 again, so the counter must
                        // restart together with the clear. Otherwise the next wires would name
                        // wrong objects.
                        dynamic_counts[k] = 0;
                    }
                    // Two ticks on is one past the clear, so the next event in this context comes
                    // after it.
                    dynamic_busy[k] = p.tick + 2;
                }
            } else if (roll < 62) {
                at(tick, "pd-fzdyn" + ks, "clear");
                dynamic_counts[k] = 0;
            } else if (roll < 90) {
                std::string name = rng.pick(array_names);
                static const std::vector<int> sizes = {0, 1, 2, 3, 4, 5, 63, 64, 65, 1024, 8192, 65536, 100000};
                // Resizes, deletes, creates or refills with equal chance, whatever state the array
                // is in. A creation can therefore meet an array of the same name, and a resize one
                // that was deleted.
                int what = rng.below(4);
                if (what == 0) at(tick, name, "resize " + std::to_string(rng.pick(sizes)));
                else if (what == 1) at(tick, "pd-arr-" + name, "clear");
                else if (what == 2)
                    at(tick, "pd-arr-" + name, "obj 10 10 " + std::string(rng.chance(0.5) ? "array define " : "table ") +
                                                  name + " " + std::to_string(rng.pick(sizes)));
                else script << "fill " << tick << " " << name << " " << (rng.chance(0.5) ? "mix" : "bits") << " " << rng.below(1000) << "\n";
                ++figures.array_events;
            } else {  // messages that no inlet expects, straight to the canvas's objects' receivers
                at(tick, "fzblk" + ks, random_word(rng));
            }
        }
        // Deleting everything while DSP runs returns every object's memory before the leak check.
        if (rng.chance(0.8)) {
            // Sometimes DSP is stopped just before the deletion, so that objects are also freed
            // with DSP off.
            if (rng.chance(0.3)) at(ticks - 1, "pd", "dsp 0");
            // Deleting at ticks - 1 leaves the driver another tick, so the host still runs once
            // with the contexts gone.
            for (int k = 0; k < contexts; ++k) at(ticks - 1, "pd-fzctx" + std::to_string(k), "clear");
        }
        // Written last because its value is final only now. reduce() recognises this line by its
        // first word and keeps it out of the events it may drop.
        script << "ticks " << ticks << "\n";
        figures.ticks = ticks;
        g.patch = patch.str();
        g.script = script.str();
        g.figures = figures;
        return g;
    }
};

// ---------------------------------------------------------------------------------------------
// Running

struct Settings {
    // The folders are set when the program is built, and --source and --build replace them. An
    // empty out is filled in by fuzz_main().
    std::string source_dir = VLFUZZ_SOURCE_DIR, build_dir = VLFUZZ_BUILD_DIR, out;
    std::string variant = "asan";
    uint64_t seed = 1;
    long runs = 0, rounds = 0;  // rounds: cases per class
    double minutes = 0;
    // A timeout of 0 means the default for the variant, in seconds.
    int jobs = 1, timeout = 0;
    bool short_pass = false, keep = false;
    std::vector<std::string> only;
};

std::string library_dir(const Settings &s) {
    // The plain variant uses the libraries built for memcheck, but runs them without valgrind.
    return s.build_dir + "/" + (s.variant == "plain" ? "memcheck" : s.variant);
}

// LeakSanitizer stops the process it runs in under qemu-user ("does not work under ptrace"), so
// a host under emulation is checked for everything but leaks.
constexpr bool leaks_detected = !host_emulated;

std::string host_command(const Settings &s, int sample_rate, int timeout, const std::string &more_libraries = "") {
    std::ostringstream cmd;
    // At the limit the host gets a termination signal, and a kill five seconds later if it is
    // still there. The exit status is then 124 or 137, which classify() reads as a hang.
    cmd << "timeout -k 5 " << timeout << " ";
    // Only pd gets the runtimes: a host of another processor is started through this machine's
    // programs (timeout), whose loader would refuse them.
    if (s.variant == "asan")
        cmd << "env LD_PRELOAD='" << VLFUZZ_ASAN_RUNTIME << " " << VLFUZZ_UBSAN_RUNTIME << "' "
            << "ASAN_OPTIONS=detect_leaks=" << (leaks_detected ? 1 : 0) << ":abort_on_error=0:exitcode=86:halt_on_error=1:"
               "detect_stack_use_after_return=0:fast_unwind_on_malloc=0 LSAN_OPTIONS=suppressions='" << s.source_dir
            << "/fuzz/lsan.supp':print_suppressions=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ";
    // The exit code 99 is valgrind's sign that it reported something, and classify() relies on the
    // same number. Only definite leaks count, so memory that is still reachable at exit is not a
    // failure.
    if (s.variant == "memcheck")
        cmd << "valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=definite "
               "--errors-for-leak-kinds=definite --num-callers=30 --suppressions='"
            << s.source_dir << "/fuzz/memcheck.supp' ";
    // The host runs unattended, without audio, window or saved preferences. case.pd is a relative
    // name, so callers change into the case's folder first.
    cmd << "pd -batch -nrt -nosound -nogui -noprefs -nostdpath -stderr -r " << sample_rate << " -path '"
        << library_dir(s) << "' -path '" << s.build_dir << "/objects' -lib vorlane -lib vlfuzz" << more_libraries << " -open case.pd";
    return cmd.str();
}

// A file that cannot be opened gives an empty string rather than an error.
std::string read_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool contains(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// What went wrong, if anything, and a short signature that groups like failures.
struct Outcome {
    // An empty kind means the run passed. The signature must be equal for equal faults, because
    // Runner counts by it and reduce() compares it.
    std::string kind, signature;
};

// The frame that says where: the library's own if the report's first stack has one, else its first
// frame outside the sanitizer runtime. Sanitizer frames read "#3 0x... in f file:line", valgrind
// frames "==N==    at 0x...: f (file:line)" or "by 0x...".
std::string first_frame(const std::string &console, size_t from) {
    std::istringstream lines(console.substr(from));
    std::string line, fallback;
    std::getline(lines, line);  // the report's head
    // Walks the report's lines. A frame of the library returns at once, while the first other
    // frame is remembered in case none follows.
    while (std::getline(lines, line)) {
        bool valgrind = contains(line, " at 0x") || contains(line, " by 0x");
        // In "#1 0x4a in f /x/src/a.cpp:12" the text after " in " is kept, and in "==9== by 0x4A:
        // f (a.cpp:12)" the text after the first colon and space.
        size_t at = valgrind ? line.find(": ") : line.find(" in ");
        // A line that is no frame ends the search once a frame has been remembered. Before that it
        // is skipped, so heading lines between the report's head and its stack do no harm.
        if (at == std::string::npos || (!valgrind && !contains(line, "#"))) {
            if (!fallback.empty()) break;  // the end of the first stack
            continue;
        }
        // Frames of the checking tools themselves are passed over, since the same interceptor can
        // stand on top of unrelated faults.
        if (contains(line, "libsanitizer") || contains(line, "__interceptor") || contains(line, "vgpreload")) continue;
        std::string frame = line.substr(at + (valgrind ? 2 : 4));
        if (contains(line, "/src/") || contains(line, "vorlane.pd_linux") || contains(line, ".cpp:") ||
            contains(line, ".h:"))
            return frame;
        if (fallback.empty()) fallback = frame;
    }
    return fallback.empty() ? "?" : fallback;
}

// The order of the tests matters. Reports in the console come before the exit status, because a
// sanitizer report also ends the host with a non-zero status and would otherwise be called a
// crash.
Outcome classify(int status, const std::string &console, const std::string &variant) {
    if (contains(console, "can't load library")) return {"setup", "a library did not load"};
    if (contains(console, "Sanitizer: failed")) return {"setup", "the sanitizer runtime did not start"};
    // The marker must occur in the console, which the callers check first. The signature joins the
    // shortened head line to the frame that first_frame() finds after it.
    auto report = [&](const char *kind, const std::string &marker) -> Outcome {
        size_t at = console.find(marker);
        std::string head = console.substr(at, console.find('\n', at) - at);
        // Addresses, program counters and threads differ from run to run. Cutting the head at them
        // turns "heap-buffer-overflow on address 0x..." into plain "heap-buffer-overflow", so
        // repeats are counted together.
        for (const char *noise : {" on address", " on unknown address", " at pc", " in thread", " (pc "})
            if (head.find(noise) != std::string::npos) head.erase(head.find(noise));
        return {kind, head + " @ " + first_frame(console, at)};
    };
    if (contains(console, "ERROR: AddressSanitizer")) return report("asan", "ERROR: AddressSanitizer");
    if (contains(console, "runtime error:")) {
        size_t at = console.find("runtime error:");
        size_t start = console.rfind('\n', at);
        // With no line break before the report it starts at the beginning of the console. The
        // whole line is kept because the source position stands in front of the words "runtime
        // error:".
        start = start == std::string::npos ? 0 : start + 1;
        return {"ubsan", console.substr(start, console.find('\n', at) - start)};
    }
    if (contains(console, "ERROR: LeakSanitizer")) return report("leak", "ERROR: LeakSanitizer");
    if (variant == "memcheck") {
        std::istringstream lines(console);
        std::string line;
        while (std::getline(lines, line)) {
            // Valgrind's own lines start with ==, which keeps ordinary console text that contains
            // one of the markers from counting as a report.
            bool valgrind = line.size() > 2 && line.compare(0, 2, "==") == 0;
            if (valgrind)
                for (const char *marker : {"Invalid read", "Invalid write", "uninitialised", "Invalid free",
                                           "Mismatched free", "definitely lost", "Syscall param",
                                           "Source and destination overlap", "Jump to the invalid"})
                    if (contains(line, marker)) return report("memcheck", line.substr(line.find(' ') + 1));
        }
        // Catches a valgrind error of a sort that the marker list does not name.
        if (status == 99) return {"memcheck", "valgrind reported an error"};
    }
    // 124 is the status timeout gives when the limit passed, and 137 is 128 + 9, the status after
    // a kill signal.
    if (status == 124 || status == 137) return {"hang", "no end within the time bound"};
    if (status != 0) return {"crash", "exit status " + std::to_string(status)};
    // An exit status of 0 is not enough: the driver's closing line shows that the script ran to
    // its end.
    if (!contains(console, "vlfuzz: done")) return {"crash", "quit before the script's end"};
    // Reached only by runs that ended normally. A failed connection or creation here means that
    // the table's row and the class disagree, so it has a kind of its own.
    if (contains(console, "connection failed")) {  // the line names the canvas and both objects
        size_t at = console.find("connection failed");
        // If no line break comes before, rfind gives npos, and adding 1 wraps it to 0, the start
        // of the console.
        size_t start = console.rfind('\n', at) + 1;
        return {"table", console.substr(start, at - start) + "connection failed"};
    }
    if (contains(console, "couldn't create")) {
        size_t at = console.find("couldn't create");
        size_t start = console.rfind("verbose(0): ", at);
        return {"table", console.substr(start, console.find('\n', start) - start)};
    }
    if (contains(console, "consistency check failed")) return report("host", "consistency check failed");
    return {"", ""};
}

// A command ended by a signal gives 128 plus the signal number, as a shell would report it, so
// classify() handles both in one way.
int run_shell(const std::string &cmd) {
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Failure {
    Outcome outcome;
    std::string focus, directory;
    uint64_t seed;
};

struct Runner {
    Settings settings;
    std::map<std::string, ClassRow> table;
    std::vector<std::string> classes;
    // Guards figures, failures, signatures and the output to the console. The settings, table and
    // classes are set before the workers start and only read after that, so they need no lock.
    std::mutex lock;
    Figures figures;
    std::vector<Failure> failures;
    std::map<std::string, int> signatures;
    // Set by one worker to keep all of them from starting further cases. Cases already running
    // still finish.
    std::atomic<bool> stop{false};

    int timeout() const {
        if (settings.timeout) return settings.timeout;
        // Valgrind slows the host down greatly, so its runs get 900 seconds instead of 120.
        return settings.variant == "memcheck" ? 900 : 120;
    }

    // The seed alone does not fix a case. The focus class and the short pass also steer the
    // generator's draws, so the command has to name both.
    std::string regenerate_command(uint64_t seed, const std::string &focus) const {
        std::ostringstream c;
        c << "vlfuzz --variant " << settings.variant << " --case 0x" << std::hex << seed << std::dec
          << " --class '" << focus << "'" << (settings.short_pass ? " --short" : "");
        return c.str();
    }

    // Generates and runs one case; keeps its folder when it fails.
    void run_case(uint64_t seed, const std::string &focus_name, const std::string &dir) {
        Generator gen(seed, table, classes, table.at(focus_name), settings.short_pass);
        Generated g = gen.generate();
        run_shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the host starts. The same holds for the two files that follow.
        std::ofstream(dir + "/case.pd") << g.patch;
        std::ofstream(dir + "/case.script") << g.script;
        std::string host = host_command(settings, g.sample_rate, timeout());
        std::ofstream(dir + "/repro.sh") << "#!/bin/sh\n# " << regenerate_command(seed, focus_name)
                                        << "\ncd \"$(dirname \"$0\")\" && " << host << "\n";
        auto started = std::chrono::steady_clock::now();
        // Both output streams go to one file, which is all that classify() sees besides the
        // status. Input is closed off so that the host cannot wait for it.
        int status = run_shell("cd '" + dir + "' && " + host + " >console.txt 2>&1 </dev/null");
        g.figures.slowest = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::string console = read_text(dir + "/console.txt");
        Outcome outcome = classify(status, console, settings.variant);
        // Taken only after the host has ended, so the slow part runs in parallel while bookkeeping
        // and output stay in one piece.
        std::lock_guard<std::mutex> guard(lock);
        figures.add(g.figures);
        if (outcome.kind.empty()) {
            if (!settings.keep) run_shell("rm -rf '" + dir + "'");
            return;
        }
        // The number of failures so far makes the folder name unique within the run, which is
        // sound because the lock is held. A folder of the same name from an earlier run is removed
        // first.
        std::string kept = settings.out + "/failures/" + outcome.kind + "-" + std::to_string(failures.size());
        run_shell("rm -rf '" + kept + "' && mkdir -p '" + settings.out + "/failures' && mv '" + dir + "' '" + kept + "'");
        failures.push_back({outcome, focus_name, kept, seed});
        if (outcome.kind == "setup") stop = true;  // every further case would fail the same way
        // Takes the count before raising it, so the first failure with a signature is printed
        // without the "seen before" note.
        int seen = signatures[outcome.kind + ": " + outcome.signature]++;
        std::cout << "FAIL " << outcome.kind << " [" << focus_name << "] seed 0x" << std::hex << seed << std::dec
                  << ": " << outcome.signature << (seen ? " (seen before)" : "") << "\n  patch: " << kept
                  << "/case.pd (run " << kept << "/repro.sh)" << std::endl;
    }

    std::vector<std::string> targets() const {
        if (settings.only.empty()) return classes;
        return settings.only;
    }

    int run(uint64_t single_case) {
        auto start = std::chrono::steady_clock::now();
        auto names = targets();
        std::atomic<long> next{0};
        // A given number of runs wins, then a single case means one run. Otherwise only the time
        // limit ends the loop; fuzz_main() sets a number of runs when no limit was given.
        long limit = settings.runs ? settings.runs : (single_case ? 1 : LONG_MAX);
        auto elapsed_minutes = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60;
        };
        auto worker = [&](int id) {
            for (;;) {
                // The atomic step hands each case number to exactly one worker.
                long i = next++;
                // The limits are tested between cases, so a run can last longer than --minutes by
                // the length of the cases in progress.
                if (stop || i >= limit || (settings.minutes > 0 && elapsed_minutes() >= settings.minutes)) return;
                // With --case the seed is the same for every index, while the focus still moves
                // through the names. For several runs this tries one seed on different classes.
                uint64_t seed = single_case ? single_case : mix_seed(settings.seed, static_cast<uint64_t>(i));
                // Classes take turns as the focus: with 10 names, cases 0, 10 and 20 share the
                // first. So R rounds give each class exactly R cases if nothing stops the run
                // early.
                const std::string &focus = names[static_cast<size_t>(i) % names.size()];
                // Each worker reuses a folder of its own, so two hosts do not write into the same
                // one.
                run_case(seed, focus, settings.out + "/work/" + std::to_string(id));
            }
        };
        std::vector<std::thread> threads;
        for (int j = 0; j < settings.jobs; ++j) threads.emplace_back(worker, j);
        // All workers must have ended before the report, which reads the shared results without
        // taking the lock.
        for (auto &t : threads) t.join();
        double minutes = elapsed_minutes();
        report(minutes);
        return failures.empty() ? 0 : 1;
    }

    void report(double minutes) {
        std::ostringstream r;
        r << "vlfuzz " << settings.variant << " pass, seed " << settings.seed << ", " << figures.runs
          << " cases in " << static_cast<int>(minutes * 60) << " s (slowest case " << figures.slowest << " s)\n"
          << "  classes: " << figures.classes.size() << " (" << classes.size() << " built and listed)\n"
          << "  instances created: " << figures.instances << " (" << figures.dynamic
          << " while DSP ran), messages: " << figures.messages << ", DSP rebuild events: "
          << figures.rebuilds << ", array events: " << figures.array_events << "\n"
          << "  logical time: " << figures.ticks << " ticks of 64 samples ("
          << static_cast<long>(figures.ticks * 64 / 44100.0) << " s at 44.1 kHz)\n  block sizes:";
        for (int n : figures.sizes) r << " " << n;
        r << "; overlaps:";
        for (int o : figures.overlaps) r << " " << o;
        r << "; " << figures.contexts.size() << " distinct block~ settings (with resampling 2 and 0.5)";
        // Looking up a kind that did not occur adds it with 0, so the line below lists all nine
        // kinds in a fixed order.
        std::map<std::string, int> kinds;
        for (auto &f : failures) ++kinds[f.outcome.kind];
        r << "\n  failures: " << failures.size() << " (";
        const char *sep = "";
        for (const char *kind : {"crash", "hang", "asan", "ubsan", "leak", "memcheck", "table", "host", "setup"})
            r << sep << kind << " " << kinds[kind], sep = ", ";
        r << ")\n";
        for (auto &s : signatures) r << "    " << s.second << "x " << s.first << "\n";
        for (auto &f : failures)
            r << "  " << f.outcome.kind << " [" << f.focus << "] seed 0x" << std::hex << f.seed << std::dec << " "
              << f.directory << "\n";
        std::cout << r.str();
        std::ofstream(settings.out + "/summary.txt") << r.str();
    }
};

// ---------------------------------------------------------------------------------------------
// Reduction of a failing case: drops script events and patch objects while the same fault stays.

// A patch as nested canvases, so that objects can be dropped and the connections renumbered.
struct PatchTree {
    struct Object {
        // For a subpatch the first entry is "@" and the index of its canvas, and the second is its
        // restore line. Dropping the object therefore drops everything inside it.
        std::vector<std::string> lines;  // one line, or a whole subpatch from "#N canvas" to "#X restore"
        bool dropped = false, keep = false;
    };
    struct Canvas {
        std::string header;
        std::vector<Object> objects;
        std::vector<std::array<int, 4>> connections;
        // write() puts these lines before the objects, whatever place they had in the input.
        std::vector<std::string> trailer;  // lines that are neither objects nor connections
    };
    std::vector<Canvas> canvases;  // canvases[0] is the top; each subpatch object names its canvas
    std::vector<std::pair<int, int>> droppable;  // (canvas, object)

    // Decides which lines take an object number. A kind left out here would shift the numbers of
    // all later objects in its canvas and so break the connections.
    static bool is_object_line(const std::string &line) {
        for (const char *head : {"#X obj ", "#X msg ", "#X text ", "#X floatatom ", "#X symbolatom "})
            if (line.rfind(head, 0) == 0) return true;
        return false;
    }

    // Relies on one record per line, as generate() writes them. The open canvases form a stack: a
    // canvas line pushes, and a restore line pops and adds the finished canvas to its parent as an
    // object.
    explicit PatchTree(const std::string &text) {
        std::istringstream in(text);
        std::string line;
        std::vector<int> open;
        while (std::getline(in, line)) {
            if (line.rfind("#N canvas", 0) == 0) {
                canvases.push_back({line, {}, {}, {}});
                open.push_back(static_cast<int>(canvases.size()) - 1);
            } else if (line.rfind("#X restore", 0) == 0 && open.size() > 1) {
                // The top canvas has no restore line, and the size test above keeps it on the
                // stack. The child is stored by index because the canvases vector may still move
                // as it grows.
                int child = open.back();
                open.pop_back();
                canvases[open.back()].objects.push_back({{"@" + std::to_string(child), line}});
            } else if (line.rfind("#X connect ", 0) == 0) {
                std::array<int, 4> c{};
                std::sscanf(line.c_str(), "#X connect %d %d %d %d", &c[0], &c[1], &c[2], &c[3]);
                canvases[open.back()].connections.push_back(c);
            } else if (is_object_line(line)) {
                canvases[open.back()].objects.push_back({{line}});
            } else {
                // Array and coordinate lines belong to their graph; anything else stays as it is.
                canvases[open.back()].trailer.push_back(line);
            }
        }
        for (size_t c = 0; c < canvases.size(); ++c)
            for (size_t o = 0; o < canvases[c].objects.size(); ++o) {
                auto &object = canvases[c].objects[o];
                // Without the driver no script would run and no case could fail, so it is not
                // offered for dropping.
                object.keep = contains(object.lines[0], "vlfuzz_driver");
                if (!object.keep) droppable.push_back({static_cast<int>(c), static_cast<int>(o)});
            }
    }

    void write(std::ostream &out, int c) const {
        const Canvas &canvas = canvases[c];
        out << canvas.header << "\n";
        for (auto &t : canvas.trailer) out << t << "\n";
        // Maps old object numbers to new ones, with -1 for a dropped object. If object 1 of 0, 1
        // and 2 is dropped, the connection "0 0 2 1" is written as "0 0 1 1".
        std::vector<int> index(canvas.objects.size(), -1);
        int next = 0;
        for (size_t o = 0; o < canvas.objects.size(); ++o) {
            const Object &object = canvas.objects[o];
            if (object.dropped) continue;
            index[o] = next++;
            // Real object lines start with #, so a leading @ can only mark a subpatch.
            if (object.lines[0][0] == '@') {
                write(out, std::stoi(object.lines[0].substr(1)));
                out << object.lines[1] << "\n";
            } else {
                out << object.lines[0] << "\n";
            }
        }
        // A connection is written only if both its ends are still there, so dropping an object
        // takes its wires along.
        for (auto &k : canvas.connections)
            if (k[0] < static_cast<int>(index.size()) && k[2] < static_cast<int>(index.size()) && index[k[0]] >= 0 &&
                index[k[2]] >= 0)
                out << "#X connect " << index[k[0]] << " " << k[1] << " " << index[k[2]] << " " << k[3] << ";\n";
    }
    std::string text() const {
        std::ostringstream out;
        write(out, 0);
        return out.str();
    }
};

// Removes as many of `items` as it can (halves, then quarters...) while `still_fails` holds.
template <class Try>
void drop_while_failing(size_t count, std::vector<bool> &dropped, Try still_fails) {
    // Ten items are tried in chunks of 5, 2 and 1. Every size gets one pass and each attempt costs
    // a host run, so the result is small but need not be the smallest possible.
    for (size_t chunk = std::max<size_t>(1, count / 2);; chunk /= 2) {
        for (size_t start = 0; start < count; start += chunk) {
            std::vector<bool> attempt = dropped;
            bool any = false;
            // Marks the chunk as dropped in the copy and notes whether that changed anything. A
            // chunk that is already gone is skipped and saves a run.
            for (size_t i = start; i < std::min(count, start + chunk); ++i) any |= !attempt[i], attempt[i] = true;
            if (any && still_fails(attempt)) dropped = attempt;
        }
        // Leaving here keeps the chunk from reaching 0, with which the inner loop would not
        // advance.
        if (chunk == 1) break;
    }
}

int reduce(Settings s, const std::string &dir) {
    std::string repro = read_text(dir + "/repro.sh");
    // Takes the command from the kept script instead of building it anew, so the sample rate, the
    // libraries and the time bound stay those of the failing run.
    size_t at = repro.find("&& ");
    if (at == std::string::npos) return std::cerr << "vlfuzz: " << dir << "/repro.sh: no command\n", 2;
    std::string host = repro.substr(at + 3);
    host = host.substr(0, host.find('\n'));
    if (contains(host, "valgrind")) s.variant = "memcheck";
    std::string work = dir + "/reducing", out = dir + "/reduced";
    PatchTree tree(read_text(dir + "/case.pd"));
    std::vector<std::string> events;
    std::string ticks_line;
    {
        std::istringstream in(read_text(dir + "/case.script"));
        std::string line;
        while (std::getline(in, line)) {
            // The length line is set aside and always added back at the end, so no attempt runs
            // without an end.
            if (line.rfind("ticks", 0) == 0) ticks_line = line;
            else events.push_back(line);
        }
    }
    auto script_text = [&](const std::vector<bool> &dropped) {
        std::string text;
        for (size_t i = 0; i < events.size(); ++i)
            if (!dropped[i]) text += events[i] + "\n";
        return text + ticks_line + "\n";
    };
    auto run = [&](const std::string &patch, const std::string &script) {
        run_shell("rm -rf '" + work + "' && mkdir -p '" + work + "'");
        std::ofstream(work + "/case.pd") << patch;
        std::ofstream(work + "/case.script") << script;
        int status = run_shell("cd '" + work + "' && " + host + " >console.txt 2>&1 </dev/null");
        return classify(status, read_text(work + "/console.txt"), s.variant);
    };
    std::vector<bool> dropped_events(events.size(), false);
    // The fault to keep is the one the full case shows now, not the one recorded when it was
    // found. A case that passes this time is given up.
    Outcome target = run(tree.text(), script_text(dropped_events));
    if (target.kind.empty()) return std::cout << "vlfuzz: " << dir << ": does not fail again\n", 1;
    std::cout << "reducing " << target.kind << ": " << target.signature << "\n";
    // Kind and signature must both match, so that the reduction does not slide over to a different
    // fault.
    auto same = [&](const Outcome &o) { return o.kind == target.kind && o.signature == target.signature; };
    long tries = 0;
    // Events go first, against the whole patch. The objects are then reduced against the events
    // that were left.
    drop_while_failing(events.size(), dropped_events, [&](const std::vector<bool> &attempt) {
        ++tries;
        return same(run(tree.text(), script_text(attempt)));
    });
    std::vector<bool> dropped_objects(tree.droppable.size(), false);
    auto apply = [&](const std::vector<bool> &dropped) {
        for (size_t i = 0; i < dropped.size(); ++i)
            tree.canvases[tree.droppable[i].first].objects[tree.droppable[i].second].dropped = dropped[i];
    };
    drop_while_failing(tree.droppable.size(), dropped_objects, [&](const std::vector<bool> &attempt) {
        ++tries;
        apply(attempt);
        bool fails = same(run(tree.text(), script_text(dropped_events)));
        // Puts back the last accepted choice after the trial. At this moment dropped_objects does
        // not yet include the attempt, even if it is about to be accepted.
        apply(dropped_objects);
        return fails;
    });
    // The last trial ended by restoring the older state, so the accepted choice has to be applied
    // once more before the text is written.
    apply(dropped_objects);
    run_shell("rm -rf '" + work + "' '" + out + "' && mkdir -p '" + out + "'");
    std::ofstream(out + "/case.pd") << tree.text();
    std::ofstream(out + "/case.script") << script_text(dropped_events);
    std::ofstream(out + "/repro.sh") << "#!/bin/sh\ncd \"$(dirname \"$0\")\" && " << host << "\n";
    long kept_events = std::count(dropped_events.begin(), dropped_events.end(), false);
    long kept_objects = std::count(dropped_objects.begin(), dropped_objects.end(), false);
    std::cout << "reduced in " << tries << " runs to " << kept_events << " of " << events.size() << " events and "
              << kept_objects << " of " << dropped_objects.size() << " objects: " << out << "/case.pd\n";
    return 0;
}

// Checks every built class's row against the class itself, in both forms of a twin: the host's
// own count and kinds of its inlets and outlets (as [vlfuzz_probe] reads them) must be the row's.
int check_table(const Settings &s, const std::map<std::string, ClassRow> &table, const std::vector<std::string> &classes) {
    // The probe tells only signal from message ports, so every other letter becomes a c, and no
    // ports at all becomes a dash, as the probe's text is compared literally.
    auto kinds = [](const std::string &letters) {
        std::string k;
        for (char c : letters) k += c == 's' ? 's' : 'c';
        return k.empty() ? std::string("-") : k;
    };
    std::ostringstream patch, probe;
    std::map<std::string, std::pair<std::string, std::string>> expected;  // canvas -> object, "in X out Y"
    patch << "#N canvas 0 0 900 700 12;\n#N canvas 0 0 300 200 arr 0;\n#X obj 10 10 array define fzA0 64;\n"
             "#X restore 10 5 pd arr;\n";
    int canvas = 0;
    for (auto &name : classes) {
        const ClassRow &row = table.at(name);
        std::vector<std::string> forms = {name};
        // A second form is needed only where an argument changes the inlets.
        if (row.takes_arguments() && row.arg_inlets != "=") {
            const std::string &first = row.arguments[0][0];
            // One plain argument that fits the first alternative: 1 for a float, the array made
            // above for an array name, x for a word, or the literal itself.
            forms.push_back(name + " " + (first == "f" || first == "x" ? "1" : first == "a" ? "fzA0" : first == "s" ? "x" : first));
        }
        for (auto &text : forms) {
            std::string id = "t" + std::to_string(canvas++);
            expected[id] = {text, "in " + kinds(row.inlets_for(text == name ? 0 : 1)) + " out " + kinds(row.outlets)};
            patch << "#N canvas 0 0 300 200 " << id << " 0;\n#X obj 10 10 " << text << ";\n#X restore 10 "
                  << 10 + canvas * 20 << " pd " << id << ";\n";
            probe << " " << id;
        }
    }
    patch << "#X obj 10 10 vlfuzz_probe" << probe.str() << ";\n#X obj 10 40 vlfuzz_driver case.script;\n";
    std::string dir = s.out + "/table";
    run_shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    std::ofstream(dir + "/case.pd") << patch.str();
    // The objects only have to exist for the probe to look at them, so DSP stays off and a single
    // tick is enough.
    std::ofstream(dir + "/case.script") << "nodsp\nticks 1\n";
    int status = run_shell("cd '" + dir + "' && " + host_command(s, 44100, 300) + " >console.txt 2>&1 </dev/null");
    std::string console = read_text(dir + "/console.txt");
    std::map<std::string, std::string> found;
    std::istringstream lines(console);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("vlfuzz_probe: ", 0) == 0) {
            // 14 is the length of the prefix. From "t3 in sc out s" the next line stores "in sc
            // out s" under t3.
            std::string rest = line.substr(14);
            found[rest.substr(0, rest.find(' '))] = rest.substr(rest.find(' ') + 1);
        }
    int wrong = 0;
    for (auto &e : expected)
        if (found[e.first] != e.second.second)
            ++wrong, std::cout << "table: [" << e.second.first << "] has " << (found[e.first].empty() ? "?" : found[e.first])
                               << ", the row says " << e.second.second << "\n";
    // The run itself has to pass as well. If the host ended early, the missing forms show up above
    // with a question mark and the cause is printed here.
    Outcome o = classify(status, console, s.variant);
    if (!o.kind.empty()) ++wrong, std::cout << "table check run: " << o.kind << ": " << o.signature << "\n";
    std::cout << (wrong ? "table check failed (" + dir + ")\n"
                        : "table check passed: " + std::to_string(canvas) + " forms of " + std::to_string(classes.size()) + " classes\n");
    return wrong ? 1 : 0;
}

// Shows that every kind of fault is caught and told apart: each canary fault runs in a small patch
// and must come out as the kind the variant reports it as.
int self_test(const Settings &s) {
    std::vector<std::pair<std::string, std::string>> expected;  // fault, kind
    if (s.variant == "asan")
        expected = {{"none", ""}, {"overflow", "asan"}, {"leak", "leak"}, {"cast", "ubsan"}, {"hang", "hang"}, {"crash", "asan"}};
    else if (s.variant == "memcheck")
        expected = {{"none", ""}, {"overflow", "memcheck"}, {"leak", "memcheck"}, {"uninit", "memcheck"}, {"hang", "hang"}, {"crash", "memcheck"}};
    else
        expected = {{"none", ""}, {"hang", "hang"}, {"crash", "crash"}};
    // Removes the leak entry, which must stay third in the asan list above for this to be right.
    if (s.variant == "asan" && !leaks_detected) expected.erase(expected.begin() + 2);
    int wrong = 0;
    for (auto &e : expected) {
        std::string dir = s.out + "/selftest/" + e.first;
        run_shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
        std::ofstream(dir + "/case.pd") << "#N canvas 0 0 400 300 12;\n#X obj 10 10 vlfuzz_driver case.script;\n"
                                           "#N canvas 0 0 400 300 ctx 0;\n#X obj 10 10 vlfuzz_source~ noise 1;\n"
                                           "#X obj 10 40 vlcanary~ " << e.first << ";\n#X obj 10 70 vlfuzz_sink~;\n"
                                           "#X connect 0 0 1 0;\n#X connect 1 0 2 0;\n#X restore 10 40 pd ctx;\n";
        // The context is deleted at tick 10 of 20, so the canary's removal and the time after it
        // are part of the test.
        std::ofstream(dir + "/case.script") << "at 10 pd-ctx clear\nticks 20\n";
        // The hanging canary is expected to use up its whole time, so it gets a short one. The
        // others get ample time, so that a slow host is not taken for a hang.
        int timeout = e.first == "hang" ? 10 : 300;
        int status = run_shell("cd '" + dir + "' && " + host_command(s, 44100, timeout, " -lib vlcanary") +
                               " >console.txt 2>&1 </dev/null");
        Outcome o = classify(status, read_text(dir + "/console.txt"), s.variant);
        // Only the kind has to match; the signature is printed for the reader.
        bool right = o.kind == e.second;
        wrong += !right;
        std::cout << (right ? "ok   " : "WRONG") << " " << s.variant << " canary " << e.first << ": "
                  << (o.kind.empty() ? "no fault" : o.kind + ": " + o.signature) << "\n";
    }
    std::cout << (wrong ? "self-test failed: " + std::to_string(wrong) + " fault(s) not told apart\n" : "self-test passed\n");
    return wrong ? 1 : 0;
}

void usage() {
    std::cout << "usage: vlfuzz [--variant asan|memcheck|plain] [--seed N] [--runs N | --rounds R] [--minutes M]\n"
                 "              [--jobs J] [--short] [--class NAME]... [--case SEED] [--timeout S]\n"
                 "              [--out DIR] [--keep] [--selftest] [--check-table] [--reduce FAILURE-DIR]\n";
}

int fuzz_main(int argc, char **argv) {
    Settings s;
    uint64_t single_case = 0;
    bool selftest = false, table_check = false;
    std::string reduce_dir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i past the value it returns, so the loop goes on with the next option. An option
        // at the end of the line without its value ends the program with an error.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        // Seeds are parsed with base 0, so the hexadecimal form that failure messages print can be
        // given back to --case or --seed.
        if (a == "--variant") s.variant = value();
        else if (a == "--seed") s.seed = std::stoull(value(), nullptr, 0);
        else if (a == "--runs") s.runs = std::stol(value());
        else if (a == "--rounds") s.rounds = std::stol(value());
        else if (a == "--minutes") s.minutes = std::stod(value());
        else if (a == "--jobs") s.jobs = std::max(1, std::stoi(value()));
        else if (a == "--short") s.short_pass = true;
        else if (a == "--class") s.only.push_back(value());
        else if (a == "--case") single_case = std::stoull(value(), nullptr, 0);
        else if (a == "--timeout") s.timeout = std::stoi(value());
        else if (a == "--out") s.out = value();
        else if (a == "--keep") s.keep = true;
        else if (a == "--selftest") selftest = true;
        else if (a == "--check-table") table_check = true;
        else if (a == "--reduce") reduce_dir = value();
        else if (a == "--source") s.source_dir = value();
        else if (a == "--build") s.build_dir = value();
        else return usage(), a == "--help" ? 0 : 2;
    }
    if (s.variant != "asan" && s.variant != "memcheck" && s.variant != "plain") return usage(), 2;
    if (s.out.empty()) s.out = s.build_dir + "/results/" + s.variant;
    // The self-test and the reduction come before the table is read, so they work even if the
    // table cannot be.
    if (selftest) return self_test(s);
    if (!reduce_dir.empty()) return reduce(s, reduce_dir);
    Runner runner;
    runner.settings = s;
    runner.table = read_table(s.source_dir + "/fuzz/table.txt");
    // Sorts the built classes into those with a row and those without. A class without a row is an
    // error further down, so a new class cannot go untested unnoticed.
    std::vector<std::string> unlisted;
    for (auto &name : vlt::class_names(true))
        (runner.table.count(name) ? runner.classes : unlisted).push_back(name);
    for (auto &name : s.only)
        if (std::find(runner.classes.begin(), runner.classes.end(), name) == runner.classes.end())
            return std::cerr << "vlfuzz: " << name << ": not a built class with a row in the table\n", 2;
    if (!unlisted.empty()) {
        std::cerr << "vlfuzz: built classes without a row in fuzz/table.txt:";
        for (auto &n : unlisted) std::cerr << " " << n;
        std::cerr << "\n";
        return 2;
    }
    if (runner.classes.empty()) return std::cerr << "vlfuzz: no built classes\n", 2;
    if (table_check) return check_table(s, runner.table, s.only.empty() ? runner.classes : s.only);
    long per_class = s.only.empty() ? static_cast<long>(runner.classes.size()) : static_cast<long>(s.only.size());
    // --rounds overrides --runs. If neither these nor --case nor a time limit is given, each
    // target class gets one case.
    if (s.rounds) runner.settings.runs = s.rounds * per_class;
    else if (!single_case && !s.runs && s.minutes <= 0) runner.settings.runs = per_class;
    run_shell("mkdir -p '" + s.out + "'");
    return runner.run(single_case);
}

}  // namespace

// Exit status 0 means that all passed, 1 that faults were found, and 2 that the program could not
// do its work, as after a bad option value or an unreadable table.
int main(int argc, char **argv) {
    try {
        return fuzz_main(argc, argv);
    } catch (const std::exception &e) {
        std::cerr << "vlfuzz: " << e.what() << "\n";
        return 2;
    }
}
