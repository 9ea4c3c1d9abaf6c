// What the tests of the spectral conversions share: the documented routines evaluated here at
// their own precisions, and runs checked on every outlet with and without shared memory.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace spectral {

using vlt::bits;
using vlt::from_bits;

// The phase wrap: shifted by pi in double, reduced by the float period, shifted back in double.
inline float wrap(float x) {
    const double pi = 3.141592653589793;
    const float period = from_bits(0x40C90FDB);
    if (x > 0) return static_cast<float>(static_cast<double>(std::fmod(static_cast<float>(x + pi), period)) - pi);
    return static_cast<float>(static_cast<double>(std::fmod(static_cast<float>(x - pi), period)) + pi);
}

inline float infinity_to_max(float v) {
    if (v == INFINITY) return FLT_MAX;
    if (v == -INFINITY) return -FLT_MAX;
    return v;
}

// The same bits, except that any NaN stands for any other: where two NaNs meet in one operation
// the documented steps do not say whose payload survives.
inline ::testing::AssertionResult same_bits_any_nan(const std::vector<float> &actual, const std::vector<float> &expected) {
    std::vector<float> a = actual, e = expected;
    for (size_t i = 0; i < std::min(a.size(), e.size()); ++i)
        if (std::isnan(a[i]) && std::isnan(e[i])) a[i] = e[i] = 0;
    return vlt::same_bits(a, e);
}

// Runs `c` alone, where the host gives outputs the memory of inputs (crosswise), then with its
// inputs tapped, where it cannot. Each run must end well with no error and give
// expected[o] on every outlet o; the tapped sources must have played what they were given.
// `notices` are the console lines expected of the object's creation, in each run.
inline ::testing::AssertionResult every_outlet_alone_and_tapped(vlt::Case c, const std::map<int, std::vector<float>> &expected,
                                                                vlt::Comparison same = same_bits_any_nan,
                                                                const std::vector<std::string> &notices = {}) {
    for (bool tapped : {false, true}) {
        c.tap_inputs = tapped;
        const char *layout = tapped ? "tapped: " : "alone: ";
        vlt::Result r = vlt::run(c);
        if (r.status != 0) return ::testing::AssertionFailure() << layout << "pd exited with " << r.status;
        if (!r.errors.empty() || r.notices != notices)
            return ::testing::AssertionFailure() << layout << "console:" << vlt::listed(r.errors) << vlt::listed(r.notices);
        for (auto &[outlet, samples] : expected)
            if (auto output = same(r.signals[outlet], samples); !output)
                return ::testing::AssertionFailure() << layout << "outlet " << outlet << ": " << output.message();
        if (!tapped) continue;
        for (auto &[inlet, samples] : c.signals) {
            auto played = samples;
            played.resize(r.inputs[inlet].size(), 0.0f);
            if (r.inputs[inlet].size() != r.signals[0].size() || !vlt::same_bits(r.inputs[inlet], played))
                return ::testing::AssertionFailure() << layout << "the source of inlet " << inlet << " was written to";
        }
    }
    return ::testing::AssertionSuccess();
}

// A file for a sink placed in a case's `extra` lines (an object after the one under test),
// removed when it goes.
struct ExtraSink {
    std::string path;
    ExtraSink() {
        char pattern[] = "/tmp/vlt-sink-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd >= 0) close(fd);
        path = pattern;
    }
    ~ExtraSink() { std::remove(path.c_str()); }
    std::string object(int y = 300) const { return "#X obj 10 " + std::to_string(y) + " vltest_sink~ " + path + ";"; }
    std::vector<float> samples() const { return vlt::read_floats(path); }
};

}  // namespace spectral
