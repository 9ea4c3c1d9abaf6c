/*
 * Turns a Case into a Pd patch and a driver script in a temporary directory, runs pd on them as a
 * child process and reads back the files that the test objects left there. Files, the console log
 * and the exit status are the only channels between test and host, so results can be read only
 * after the process has ended and before the directory is removed. The other entry points run a
 * ready-made patch the same way but return only its status and console. The comparison helpers
 * work on the samples read back, judging them by bits.
 */
#include "harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vlt {

std::string build_dir() { return VLT_LIBRARY_DIR; }

// Native bytes without a header, as vltest_source~ and the driver's fill read them. An empty
// vector still creates the file, so opening it succeeds and yields no samples.
void write_floats(const std::string &path, const std::vector<float> &values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(float));
}

// A missing file gives an empty vector, and a trailing fragment shorter than a float is dropped.
std::vector<float> read_floats(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> values;
    float v;
    while (in.read(reinterpret_cast<char *>(&v), sizeof v)) values.push_back(v);
    return values;
}

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vlt-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() {
        // Setting VLT_KEEP to any value, even an empty one, leaves the patch, script and captures
        // on disk for inspection.
        if (!std::getenv("VLT_KEEP")) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

std::string read_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Undoes the capture's two-digits-per-byte encoding: "666c6f6174" becomes "float". Empty input
// gives empty text.
std::string unhex(const std::string &hex) {
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return text;
}

// Reads the lines vltest_capture writes. For example "0 64 s666c6f6174 f0x1.8p+1" becomes outlet
// 0, tick 1, selector "float" and one atom of 3. Without a file the list is empty.
std::vector<Event> parse_events(const std::string &path) {
    std::vector<Event> events;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Event e;
        double samples;
        std::string word;
        words >> e.outlet >> samples >> word;
        // Logical time inside a tick comes back a hair off whole samples.
        e.tick = std::round(samples) / 64;
        e.selector = unhex(word.substr(1));
        while (words >> word) {
            // strtof reads the hexadecimal form exactly, so no float is rounded on the way. The
            // capture's "?" for other atom types takes the symbol branch and becomes empty text.
            if (word[0] == 'f') e.atoms.push_back({true, std::strtof(word.c_str() + 1, nullptr), ""});
            else e.atoms.push_back({false, 0, unhex(word.substr(1))});
        }
        events.push_back(e);
    }
    return events;
}

int run_host(const TempDir &dir, const std::string &patch_name, bool load_library, double sample_rate,
             int timeout_seconds, const std::string &extra_flags = "", const std::string &wrapper = "") {
    // The wrapper stands between timeout and pd, so the time limit covers valgrind's slowdown too.
    // Five seconds after a first signal that pd ignores, timeout kills it.
    std::ostringstream cmd;
    cmd << "cd '" << dir.path << "' && timeout -k 5 " << timeout_seconds << " " << wrapper
        << " pd -batch -nrt -nosound -nogui -noprefs -nostdpath -stderr -r " << sample_rate
        << " -path '" << VLT_LIBRARY_DIR << "' -path '" << VLT_OBJECTS_DIR << "'"
        << (load_library ? " -lib vorlane" : "") << " -lib vltest -open '" << patch_name << "'"
        << extra_flags << " >console.txt 2>&1 </dev/null";
    int status = std::system(cmd.str().c_str());
    // Follows the shell's convention for deaths by signal, so signal 11 reads as 139 whichever
    // process it ended.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether a patch line adds an object to the canvas it is read into (a subpatch counts once, at
// its restore line; what it holds does not).
bool creates_object(const std::string &line, int &depth) {
    // The caller keeps depth from line to line. Two nested canvases and their two restores return
    // false, false, false, true: one object in all.
    if (line.rfind("#N canvas", 0) == 0) return ++depth, false;
    if (line.rfind("#X restore", 0) == 0) return --depth == 0;
    if (depth) return false;
    // Comments count as well, because Pd numbers them along with the other objects; connect lines
    // take no number.
    for (const char *kind : {"#X obj ", "#X msg ", "#X floatatom ", "#X symbolatom ", "#X text ", "#X listbox "})
        if (line.rfind(kind, 0) == 0) return true;
    return false;
}

// Drops everything up to and including the ready line, which vltest posts at the end of its setup.
// If the host never gets that far both lists stay empty, so a caller must look at the exit status
// as well.
void split_console(const std::string &text, Result &r) {
    std::istringstream lines(text);
    std::string line;
    bool ready = false;
    while (std::getline(lines, line)) {
        if (!ready) {
            ready = line == "vltest: ready";
            continue;
        }
        // A failed connection has no prefix of its own, but always means a miswired case.
        bool error = line.rfind("error: ", 0) == 0 || line.rfind("verbose(0): ", 0) == 0 ||
                     line.rfind("verbose(1): ", 0) == 0 ||
                     line.find("connection failed") != std::string::npos;
        (error ? r.errors : r.notices).push_back(line);
    }
}

}  // namespace

// Takes only the first atom, and skips a float event that has none.
std::vector<float> Result::floats(int outlet) const {
    std::vector<float> values;
    for (auto &e : events)
        if (e.outlet == outlet && e.selector == "float" && !e.atoms.empty()) values.push_back(e.atoms[0].f);
    return values;
}

std::vector<Event> Result::at(int outlet) const {
    std::vector<Event> selected;
    for (auto &e : events)
        if (e.outlet == outlet) selected.push_back(e);
    return selected;
}

// Object lines go out as they are made, while connections are collected and written last, since a
// connection names its ends by the number each object got on creation.
Result run(const Case &c) {
    TempDir dir;
    std::ostringstream patch, script;
    patch << "#N canvas 0 0 600 400 12;\n";
    int y = 10;
    // The array subpatches precede ctx in the file, so the arrays exist by the time the object
    // under test is created.
    for (auto &a : c.arrays) {
        patch << "#N canvas 0 0 300 200 arr-" << a.name << " 0;\n"
              << "#X obj 10 10 array define " << a.name << " " << a.size << ";\n"
              << "#X restore 10 " << (y += 30) << " pd arr-" << a.name << ";\n";
        write_floats(dir.file("fill-" + a.name), a.values);
        script << "fill " << a.name << " " << dir.file("fill-" + a.name) << "\n"
               << "dump " << a.name << " " << dir.file("dump-" + a.name) << "\n";
    }
    script << "ticks " << c.ticks << "\n" << (c.dsp ? "" : "nodsp\n");
    for (auto &m : c.messages) {
        // A target made only of digits is an inlet: "0" is sent to the receiver vlt_in0, while "A"
        // or "pd" is used as it stands. The empty check is needed because an empty string also has
        // no non-digit.
        bool inlet = !m.target.empty() && m.target.find_first_not_of("0123456789") == std::string::npos;
        script << "at " << m.tick << " " << (inlet ? "vlt_in" + m.target : m.target) << " " << m.text << "\n";
    }
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before pd starts.
    std::ofstream(dir.file("script")) << script.str();
    patch << "#X obj 10 " << (y += 30) << " vltest_driver " << dir.file("script") << ";\n";

    std::ostringstream ctx;
    std::vector<std::string> connects;
    ctx << "#N canvas 0 0 600 400 ctx 0;\n"
        << "#X obj 10 10 block~ " << c.block << " " << c.overlap << ";\n"
        << "#X obj 10 100 " << c.object << ";\n";
    // The number the next object in ctx will get; block~ is 0 and the tested object 1. Every line
    // that creates an object must advance it, or later connections reach the wrong object.
    int index = 2, depth = 0;
    for (auto &entry : c.extra) {
        std::istringstream lines(entry);
        for (std::string line; std::getline(lines, line);) {
            ctx << line << "\n";
            index += creates_object(line, depth);
        }
    }
    // With signals for inlets 0 and 1 and no extra lines, the sources are objects 2 and 3; when
    // tapped they are 2 and 4, with the taps at 3 and 5.
    for (auto &s : c.signals) {
        std::string file = dir.file("in" + std::to_string(s.first));
        write_floats(file, s.second);
        ctx << "#X obj 10 50 vltest_source~ " << file << ";\n";
        int source = index++;
        connects.push_back("#X connect " + std::to_string(source) + " 0 1 " + std::to_string(s.first) + ";");
        // One source outlet feeds several inlets here, so they receive the very same signal rather
        // than two equal copies.
        for (auto &[inlet, fed_from] : c.same_source)
            if (fed_from == s.first)
                connects.push_back("#X connect " + std::to_string(source) + " 0 1 " + std::to_string(inlet) + ";");
        if (c.tap_inputs) {
            // Reading the object's first output orders the tap after the object, so the source's
            // memory is still in use while the object runs.
            ctx << "#X obj 300 200 vltest_sink~ " << dir.file("tap" + std::to_string(s.first)) << ";\n";
            connects.push_back("#X connect " + std::to_string(source) + " 0 " + std::to_string(index) + " 0;");
            // The tap's right inlet expects a signal, so the ordering is possible only when outlet
            // 0 carries one.
            if (!c.outlets.empty() && c.outlets[0] == 's')
                connects.push_back("#X connect 1 0 " + std::to_string(index) + " 1;");
            ++index;
        }
    }
    // One receiver per inlet however many messages it gets; a second one would deliver each
    // message twice.
    std::map<std::string, bool> receivers;
    for (auto &m : c.messages)
        if (!m.target.empty() && m.target.find_first_not_of("0123456789") == std::string::npos &&
            !receivers[m.target]) {
            receivers[m.target] = true;
            ctx << "#X obj 200 50 r vlt_in" << m.target << ";\n";
            connects.push_back("#X connect " + std::to_string(index++) + " 0 1 " + m.target + ";");
        }
    // The captures append to a single events file and flush every line, which preserves the order
    // of messages across outlets. An outlet marked "-" creates no object and uses no number.
    for (size_t o = 0; o < c.outlets.size(); ++o) {
        if (c.outlets[o] == 's')
            ctx << "#X obj 10 200 vltest_sink~ " << dir.file("out" + std::to_string(o)) << ";\n";
        else if (c.outlets[o] == 'c')
            ctx << "#X obj 10 200 vltest_capture " << o << " " << dir.file("events") << ";\n";
        else
            continue;
        connects.push_back("#X connect 1 " + std::to_string(o) + " " + std::to_string(index++) + " 0;");
    }
    for (auto &line : connects) ctx << line << "\n";
    ctx << "#X restore 10 " << (y += 30) << " pd ctx;\n";
    patch << ctx.str();
    std::ofstream(dir.file("case.pd")) << patch.str();

    Result r;
    r.patch = patch.str();
    // env sets the preload for pd alone, so the shell and timeout run without the budget.
    std::string budget;
    if (c.heap_budget)
        budget = "env LD_PRELOAD='" VLT_HEAP_LIBRARY "' VLT_HEAP_BUDGET=" + std::to_string(c.heap_budget);
    // Sinks and captures write as they go, so after a crash or timeout the files still hold what
    // came out before it. Array dumps are written only when the driver finishes.
    r.status = run_host(dir, "case.pd", c.load_library, c.sample_rate, c.timeout_seconds, "", budget);
    split_console(read_text(dir.file("console.txt")), r);
    for (size_t o = 0; o < c.outlets.size(); ++o)
        if (c.outlets[o] == 's') r.signals[static_cast<int>(o)] = read_floats(dir.file("out" + std::to_string(o)));
    if (c.tap_inputs)
        for (auto &s : c.signals) r.inputs[s.first] = read_floats(dir.file("tap" + std::to_string(s.first)));
    r.events = parse_events(dir.file("events"));
    // An array without a dump gets no entry, which tells it apart from one that was dumped empty.
    // Signal outlets get an entry either way.
    for (auto &a : c.arrays)
        if (std::ifstream(dir.file("dump-" + a.name))) r.arrays[a.name] = read_floats(dir.file("dump-" + a.name));
    return r;
}

// No driver is added, so the patch has to quit pd itself or run into the time limit.
Result run_patch(const std::string &patch, bool load_library, int timeout_seconds) {
    TempDir dir;
    std::ofstream(dir.file("case.pd")) << patch;
    Result r;
    r.patch = patch;
    r.status = run_host(dir, "case.pd", load_library, 44100, timeout_seconds);
    split_console(read_text(dir.file("console.txt")), r);
    return r;
}

// Valgrind's exit code replaces pd's only when it found errors; otherwise pd's own status comes
// through. Reports printed before the ready line are dropped with the rest of the startup output.
Result run_patch_under_valgrind(const std::string &patch, int timeout_seconds) {
    TempDir dir;
    std::ofstream(dir.file("case.pd")) << patch;
    Result r;
    r.patch = patch;
    r.status = run_host(dir, "case.pd", true, 44100, timeout_seconds, "", "valgrind -q --error-exitcode=99");
    split_console(read_text(dir.file("console.txt")), r);
    return r;
}

// Returns the console unsplit, so reports from loading the library are kept.
Checked run_under_valgrind(const std::string &patch) {
    TempDir dir;
    std::ofstream(dir.file("case.pd")) << patch;
    int status = run_host(dir, "case.pd", true, 44100, 240, "", "valgrind -q --error-exitcode=99");
    return {status, read_text(dir.file("console.txt"))};
}

size_t rebuilds_on_array_resize() {
    // run() deletes its own directory before returning, so the build log needs one that outlives
    // it.
    TempDir dir;
    Case c;
    c.object = "vltest_builds " + dir.file("builds");
    // The object has no outlets, and the default "s" would make a connection that fails.
    c.outlets = "";
    c.arrays = {{"A", 100, {}}};
    c.extra = {"#X obj 10 150 tabreceive~ A;"};
    c.messages = {{1, "A", "resize 101"}};
    c.ticks = 3;
    run(c);
    std::ifstream in(dir.file("builds"));
    size_t builds = 0;
    for (std::string line; std::getline(in, line);) ++builds;
    // Turning DSP on accounts for the first build, so two lines mean one rebuild. The test for
    // zero keeps the unsigned subtraction from wrapping when nothing was logged.
    return builds > 0 ? builds - 1 : 0;
}

// The sink stores every sample of every block, so the count follows from the length: size 64 over
// 3 ticks gives 192 samples, hence 3 blocks. The size must not be zero.
size_t blocks_performed(int size, int ticks) {
    Case c;
    c.object = "sig~ 0";
    c.block = size;
    c.ticks = ticks;
    return run(c).signals[0].size() / static_cast<size_t>(size);
}

std::string memcheck_unavailable() {
#ifdef VLT_HOST_EMULATED
    return "the host runs under emulation, which valgrind cannot check";
#else
    if (std::system("valgrind --version >/dev/null 2>&1") != 0) return "valgrind is not installed";
    return "";
#endif
}

// The host changes into the temporary directory first, so the path must be absolute.
Result open_and_quit(const std::string &path, int timeout_seconds) {
    TempDir dir;
    Result r;
    r.status = run_host(dir, path, true, 44100, timeout_seconds, " -send 'pd quit'");
    split_console(read_text(dir.file("console.txt")), r);
    return r;
}

namespace {

// 32-bit ARM's floating-point unit negates a NaN in its multiply-subtract and negated-multiply
// instructions (VMLS, VNMLS, VNMUL), so which sign a NaN comes out with there depends on the
// instructions the compiler chose for an expression, not on the expression; its payload does not.
bool same_sample(float a, float b) {
#if defined(__arm__)
    if (std::isnan(a) && std::isnan(b)) return (bits(a) & 0x7FFFFFFFu) == (bits(b) & 0x7FFFFFFFu);
#endif
    // Comparing bits tells -0 from 0 and lets a NaN equal itself, neither of which == does.
    return bits(a) == bits(b);
}

}  // namespace

::testing::AssertionResult same_bits(const std::vector<float> &actual, const std::vector<float> &expected) {
    std::ostringstream diff;
    int shown = 0;
    // Runs to the longer length, so missing or surplus samples count as differences: 3 samples
    // against 5 report indices 3 and 4 as "nothing". It stops after eight differences.
    for (size_t i = 0; i < std::max(actual.size(), expected.size()) && shown < 8; ++i) {
        bool have_a = i < actual.size(), have_e = i < expected.size();
        if (have_a && have_e && same_sample(actual[i], expected[i])) continue;
        ++shown;
        diff << "\n  [" << i << "] got ";
        // std::hex stays in force on the stream, so std::dec must follow or the next index would
        // print in hexadecimal.
        if (have_a) diff << actual[i] << " (0x" << std::hex << bits(actual[i]) << std::dec << ")";
        else diff << "nothing";
        diff << ", want ";
        if (have_e) diff << expected[i] << " (0x" << std::hex << bits(expected[i]) << std::dec << ")";
        else diff << "nothing";
    }
    if (!shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.size() << " samples against " << expected.size()
                                         << " expected:" << diff.str();
}

::testing::AssertionResult same_nan_alike(const std::vector<float> &actual, const std::vector<float> &expected) {
    // Works on copies, giving all NaNs one bit pattern while the caller's vectors keep theirs.
    auto alike = [](std::vector<float> v) {
        for (float &f : v)
            if (std::isnan(f)) f = awkward::quiet_nan;
        return v;
    };
    return same_bits(alike(actual), alike(expected));
}

::testing::AssertionResult same_alone_and_tapped(Case c, const std::vector<float> &expected, Comparison same) {
    return same_alone_and_tapped(std::move(c), std::map<int, std::vector<float>>{{0, expected}}, same);
}

::testing::AssertionResult same_alone_and_tapped(Case c, const std::map<int, std::vector<float>> &expected,
                                                 Comparison same) {
    for (bool tapped : {false, true}) {
        c.tap_inputs = tapped;
        const char *layout = tapped ? "tapped: " : "alone: ";
        Result r = run(c);
        if (r.status != 0) return ::testing::AssertionFailure() << layout << "pd exited with " << r.status;
        if (!r.errors.empty() || !r.notices.empty())
            return ::testing::AssertionFailure() << layout << "console:" << listed(r.errors) << listed(r.notices);
        // An outlet that was not captured as a signal reads as empty here and so fails against any
        // expected samples.
        for (auto &[outlet, samples] : expected)
            if (auto output = same(r.signals[outlet], samples); !output)
                return ::testing::AssertionFailure() << layout << "outlet " << outlet << ": " << output.message();
        if (!tapped && !r.inputs.empty()) return ::testing::AssertionFailure() << layout << "inputs tapped";
        if (!tapped) continue;
        for (auto &[inlet, samples] : c.signals) {
            const auto &tap = r.inputs[inlet];
            // The length is measured against outlet 0, so a case with input signals must capture
            // that outlet as a signal.
            if (tap.size() != r.signals[0].size())
                return ::testing::AssertionFailure() << layout << "inlet " << inlet << " tapped for " << tap.size()
                                                     << " samples, the output ran " << r.signals[0].size();
            // Past its samples a source plays zeros, and a short run cuts them off: 100 samples
            // become 128 with 28 zeros over two ticks, or just the first 64 over one.
            auto played = samples;
            played.resize(tap.size(), 0.0f);
            // Exact bits are required even when the caller passed a looser comparison, because
            // inputs undergo no arithmetic.
            if (auto intact = same_bits(tap, played); !intact)
                return ::testing::AssertionFailure() << layout << "the source of inlet " << inlet
                                                     << " was written to: " << intact.message();
        }
    }
    return ::testing::AssertionSuccess();
}

// A line counts once however often it holds the text, and an empty text matches every line.
int count_containing(const std::vector<std::string> &lines, const std::string &text) {
    int n = 0;
    for (auto &l : lines) n += l.find(text) != std::string::npos;
    return n;
}

// Each line brings its own leading newline, so an empty list adds nothing to a message.
std::string listed(const std::vector<std::string> &lines) {
    std::string all;
    for (auto &l : lines) all += "\n  " + l;
    return all;
}

}  // namespace vlt
