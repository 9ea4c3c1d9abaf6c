// Runs one object inside the real Pd host (pd -batch) and returns exactly what came out.
//
// The generated patch holds, on its main canvas, one subpatch per array, the driver, and the
// subpatch "ctx" with [block~ block overlap]. Inside ctx, object 0 is block~, object 1 is the
// object under test and the `extra` lines are objects 2, 3, ...; sources, receivers, sinks and
// captures follow. Time is counted in ticks of 64 samples at the host's rate: a message "at" tick
// k arrives before block k; an event stamped k.0 was sent before block k, one sent from inside
// block k's DSP is stamped k + 1 (stamps are rounded to whole samples).
#pragma once

#include <gtest/gtest.h>

#include "float_mode.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vlt {

struct Message {
    int tick;
    std::string target;  // an inlet number ("0", "1", ...) of the object, or any receiver name
    std::string text;    // the message as typed in a message box: "5", "set A", "dsp 0"
};

struct Array {
    std::string name;
    int size;
    std::vector<float> values;  // initial contents, from element 0; the rest stay 0
};

struct Case {
    std::string object;                        // object box text, e.g. "<~ 3"
    std::string outlets = "s";                 // per outlet: s signal, c control, - not captured
    std::map<int, std::vector<float>> signals;  // samples played into signal inlets, then zeros
    int block = 64, overlap = 1;
    double sample_rate = 44100;
    int ticks = 1;
    std::vector<Message> messages;
    std::vector<Array> arrays;
    std::vector<std::string> extra;  // patch lines inside ctx, e.g. "#X obj 10 10 t b;"; an entry
                                     // may hold several lines, a whole subpatch among them
    std::map<int, int> same_source;  // inlet -> signal inlet whose source feeds it too; it has no
                                     // signal of its own
    bool tap_inputs = false;         // a second reader of every source, captured in Result::inputs:
                                     // the host can then no longer hand an input's memory to an output
    bool load_library = true;        // false: the host must find the class on its own
    bool dsp = true;
    int timeout_seconds = 30;
    size_t heap_budget = 0;  // bytes the host may hold on its heap before its allocator refuses
                             // more (0: no budget)
};

struct Atom {
    bool is_float;
    float f;
    std::string s;
};

struct Event {
    int outlet;
    double tick;
    std::string selector;
    std::vector<Atom> atoms;
};

struct Result {
    int status = -1;  // pd's exit status: 0 when the driver quit it, 124 on a timeout
    std::map<int, std::vector<float>> signals;  // per signal outlet, every block in order
    std::map<int, std::vector<float>> inputs;   // per tapped signal inlet, what its source played
    std::vector<Event> events;                  // every control message, in order
    // Console lines after the host came up; errors are those the host marks as such, and
    // failed connections.
    std::vector<std::string> errors, notices;
    std::map<std::string, std::vector<float>> arrays;  // contents at the end
    std::string patch;                          // the patch that ran, for failure messages

    std::vector<float> floats(int outlet) const;  // the values of the float events of one outlet
    std::vector<Event> at(int outlet) const;
};

Result run(const Case &c);

// Runs a whole patch given as text; the console and exit status come back, nothing else.
Result run_patch(const std::string &patch, bool load_library = true, int timeout_seconds = 30);

// The same under valgrind's memcheck: status 99 when it found an error; its reports are among
// the notices.
Result run_patch_under_valgrind(const std::string &patch, int timeout_seconds = 240);
// A whole patch run in the host under valgrind's memcheck, with the library loaded; the exit
// status (99 when memcheck found an error) and the whole output come back.
struct Checked {
    int status;
    std::string output;
};
Checked run_under_valgrind(const std::string &patch);
// Why valgrind cannot check the host here, empty when it can: it is not installed, or the host
// runs under emulation, where valgrind would see only the launcher (it runs no foreign code).
std::string memcheck_unavailable();

// Opens an existing patch file with the library loaded and quits right after it has loaded.
Result open_and_quit(const std::string &path, int timeout_seconds = 30);

// What hosts differ in, read off the host itself with its own objects (Pd 0.53.1 and 0.55.2
// differ in both):
// - how many times the host rebuilds the DSP chain when an array that a [tabreceive~] reads is
//   resized while DSP runs (0.53: once, 0.55: not at all);
size_t rebuilds_on_array_resize();
// - how many blocks a [block~ size] subpatch performs in `ticks` ticks (for sizes that are not
//   powers of two, 0.53 runs the next power of two's schedule).
size_t blocks_performed(int size, int ticks);

inline uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float from_bits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Floats that catch faults in a class, by their bits.
namespace awkward {
inline const float inf = INFINITY;
inline const float quiet_nan = from_bits(0x7FC00000);
inline const float nan_with_payload = from_bits(0x7FC12345);
inline const float negative_nan = from_bits(0xFFC0ABCD);
inline const float tiny_denormal = from_bits(0x00000001);
inline const float large_negative_denormal = from_bits(0x807FFFFF);
inline const float denormal_1e40 = from_bits(0x000116C2);  // 1e-40
}  // namespace awkward

// Bit-exact comparison of a captured signal with the expected samples, reporting the first
// differences with indices.
::testing::AssertionResult same_bits(const std::vector<float> &actual, const std::vector<float> &expected);

// Bit for bit, except that NaNs match whatever their payload: where two NaN operands meet, which
// payload survives is the compiler's choice of operand order.
::testing::AssertionResult same_nan_alike(const std::vector<float> &actual, const std::vector<float> &expected);

// How a captured signal is compared with the expected samples; same_bits by default.
using Comparison = ::testing::AssertionResult (*)(const std::vector<float> &, const std::vector<float> &);

// Runs `c` alone, where the host may give an output the memory of an input, then with its inputs
// tapped, where it may not. Each run must end well with nothing on the console and give
// `expected` on every outlet listed (outlet 0 for a single block); in the tapped run every
// source must have played exactly what it was given, for as long as the output ran.
::testing::AssertionResult same_alone_and_tapped(Case c, const std::map<int, std::vector<float>> &expected,
                                                 Comparison same = same_bits);
::testing::AssertionResult same_alone_and_tapped(Case c, const std::vector<float> &expected,
                                                 Comparison same = same_bits);

// Lines of `lines` that contain `text`.
int count_containing(const std::vector<std::string> &lines, const std::string &text);

// Each line on a line of its own, indented, for failure messages.
std::string listed(const std::vector<std::string> &lines);

std::string build_dir();  // the deliverable folder with the library and its class loaders

void write_floats(const std::string &path, const std::vector<float> &values);  // raw float32
std::vector<float> read_floats(const std::string &path);

}  // namespace vlt
