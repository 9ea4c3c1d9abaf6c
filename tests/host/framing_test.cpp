// The spectral framing classes in the host: windower, pafft~, paifft~, winfft~ and winifft~.
//
// The host's own transform is checked against a double-precision DFT computed here, within a
// tolerance for its rounding; everything the objects do around it is checked bit for bit against
// the host's [rfft~] and [rifft~] (which call the same routines) running in the same patch on
// blocks prepared here: windowed, rotated, packed exactly as documented.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "rotation_reference.h"
#include "numeric.h"

using vlt::Case;
using vlt::from_bits;
using vlt::HostFloatMode;
using vlt::run;
using vlt::expected_rotation;
using vlt::rotated;
using vlt::same_bits;
using namespace vlt::awkward;

namespace {

template <class T> std::vector<T> operator+(std::vector<T> a, const std::vector<T> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<float> slice(const std::vector<float> &v, size_t from, size_t count) {
    if (from >= v.size()) return {};
    return std::vector<float>(v.begin() + from, v.begin() + std::min(v.size(), from + count));
}

// A folder of the test's own for the reference objects' files (absolute paths in the patch).
struct Scratch {
    std::string dir;
    Scratch() {
        char pattern[] = "/tmp/vlt-ref-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~Scratch() {
        if (!std::getenv("VLT_KEEP")) std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string file(const std::string &name) const { return dir + "/" + name; }
};

// Repeatable values in [-1, 1).
struct Noise {
    uint32_t state;
    explicit Noise(uint32_t seed) : state(seed) {}
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(static_cast<int32_t>(state) / 2147483648.0);
    }
    std::vector<float> block(size_t n) {
        std::vector<float> v(n);
        for (auto &x : v) x = next();
        return v;
    }
};

// Element-wise products in the host's arithmetic.
std::vector<float> times(const std::vector<float> &window, const std::vector<float> &x) {
    HostFloatMode mode;
    std::vector<float> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) out[i] = window[i] * x[i];
    return out;
}

// ---- the double-precision DFT, X[k] = sum x[j] e^(-2 pi i j k / n): bins 0 ... n/2 as the
// objects lay them out (real block: Re X[k] up to n/2, then zeros; imaginary block: Im X[k] for
// 1 ... n/2-1, zeros elsewhere).
void dft(const std::vector<float> &x, std::vector<double> &re, std::vector<double> &im) {
    const size_t n = x.size();
    re.assign(n, 0.0);
    im.assign(n, 0.0);
    for (size_t k = 0; k <= n / 2; ++k) {
        double a = 0, b = 0;
        for (size_t j = 0; j < n; ++j) {
            const double angle = -2.0 * M_PI * static_cast<double>((j * k) % n) / static_cast<double>(n);
            a += x[j] * std::cos(angle);
            b += x[j] * std::sin(angle);
        }
        re[k] = a;
        if (k > 0 && k < n / 2) im[k] = b;
    }
}

// The real signal with those bins (Hermitian), divided by n: what the inverse pair returns.
std::vector<double> inverse_dft(const std::vector<float> &re, const std::vector<float> &im) {
    const size_t n = re.size(), h = n / 2;
    std::vector<double> y(n);
    for (size_t j = 0; j < n; ++j) {
        double sum = re[0] + re[h] * ((j % 2) ? -1.0 : 1.0);
        for (size_t k = 1; k < h; ++k) {
            const double angle = 2.0 * M_PI * static_cast<double>((j * k) % n) / static_cast<double>(n);
            sum += 2.0 * (re[k] * std::cos(angle) - im[k] * std::sin(angle));
        }
        y[j] = sum / static_cast<double>(n);
    }
    return y;
}

// Within the host transform's rounding: a few float steps of the largest possible bin.
::testing::AssertionResult close_to(const std::vector<float> &actual, const std::vector<double> &expected,
                                    double scale) {
    const double tolerance = 4.0 * 0x1p-24 * scale;
    if (actual.size() < expected.size())
        return ::testing::AssertionFailure() << actual.size() << " samples, want " << expected.size();
    for (size_t i = 0; i < expected.size(); ++i)
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
            return ::testing::AssertionFailure() << "[" << i << "] got " << actual[i] << ", want " << expected[i]
                                                 << " within " << tolerance;
    return ::testing::AssertionSuccess();
}

double sum_of_magnitudes(const std::vector<float> &x) {
    double s = 0;
    for (float v : x) s += std::fabs(v);
    return s;
}

// ---- reference chains in the same patch: a source of prepared blocks into [rfft~] or
// [rifft~], their outlets into sinks. The object under test is object 1 of the context; these
// come after it as objects 2, 3, ...

std::vector<std::string> forward_reference(const Scratch &s, const std::vector<float> &input) {
    vlt::write_floats(s.file("ref-in"), input);
    return {"#X obj 300 10 vltest_source~ " + s.file("ref-in") + ";",  // 2
            "#X obj 300 40 rfft~;",                                     // 3
            "#X obj 300 70 vltest_sink~ " + s.file("ref-re") + ";",    // 4
            "#X obj 400 70 vltest_sink~ " + s.file("ref-im") + ";",    // 5
            "#X connect 2 0 3 0;", "#X connect 3 0 4 0;", "#X connect 3 1 5 0;"};
}

std::vector<std::string> inverse_reference(const Scratch &s, const std::vector<float> &re, const std::vector<float> &im) {
    vlt::write_floats(s.file("ref-re-in"), re);
    vlt::write_floats(s.file("ref-im-in"), im);
    return {"#X obj 300 10 vltest_source~ " + s.file("ref-re-in") + ";",  // 2
            "#X obj 400 10 vltest_source~ " + s.file("ref-im-in") + ";",  // 3
            "#X obj 300 40 rifft~;",                                       // 4
            "#X obj 300 70 vltest_sink~ " + s.file("ref-out") + ";",      // 5
            "#X connect 2 0 4 0;", "#X connect 3 0 4 1;", "#X connect 4 0 5 0;"};
}

// Each context block its own rotation amount in its first sample; the other samples say 7.
std::vector<float> rotation_signal(const std::vector<float> &amounts, int n) {
    std::vector<float> signal;
    for (float a : amounts) {
        std::vector<float> block(static_cast<size_t>(n), 7.0f);
        block[0] = a;
        signal = signal + block;
    }
    return signal;
}

// Rotation amounts for N = 64 and their documented meanings among them.
const std::vector<float> rotation_amounts = {
    0,         64,      -64,      1,         -1,        2.9f,     -2.9f,       65,        -65,
    31.5f,     -0.0f,   quiet_nan, negative_nan, inf,   -inf,     1e20f,       -1e20f,    FLT_MAX,
    -FLT_MAX,  0x1p63f, -0x1p63f, 16777215.0f, -16777215.0f, tiny_denormal, 12345678.0f, -3e9f};

// A window with awkward but finite values; the huge ones overflow a product taken in another
// order than the documented one.
std::vector<float> test_window(int n, uint32_t seed) {
    Noise noise(seed);
    auto w = noise.block(static_cast<size_t>(n));
    for (auto &v : w) v *= 3.0f;
    w[0] = 0;
    w[2] = -1.0f, w[3] = -0.0f, w[5] = 3e37f, w[6] = -3e37f;
    return w;
}

// A transform object and its reference, both alone (outputs may take inputs' memory) and tapped.
struct Configuration {
    std::string object;           // with "W" as the window's name where it names one
    std::vector<vlt::Array> arrays;
    bool windowed;                // whether W (of n elements) applies
    std::vector<std::string> errors;
};

std::vector<Configuration> window_configurations(const std::string &cls, int n, const std::vector<float> &w) {
    return {
        {cls + " W", {{"W", n, w}}, true, {}},
        {cls, {}, false, {"error: " + cls + ": no array name set"}},
        {cls + " W", {{"W", n + 1, w}}, false, {}},
        {cls + " W", {{"W", n - 1, w}}, false, {}},
        {cls + " W", {}, false, {"error: " + cls + ": W: no such array"}},
    };
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The transforms themselves

TEST(ForwardTransforms, TransformAsTheDoubleDftWithTheDocumentedLayout) {
    Noise noise(11);
    for (std::string cls : {"pafft~", "winfft~"})
    for (int n : {4, 8, 64, 1024}) {
        const int blocks = 3;
        std::vector<float> input;
        for (int b = 0; b < blocks; ++b) input = input + noise.block(static_cast<size_t>(n));
        // The last block is a constant: N c in bin 0, (nearly) nothing elsewhere.
        input = input + std::vector<float>(static_cast<size_t>(n), 0.375f);
        Case c;
        c.object = cls;
        c.outlets = "ss";
        c.block = n;
        c.ticks = (blocks + 1) * std::max(1, n / 64);
        c.signals[0] = input;
        auto r = run(c);
        ASSERT_EQ(r.status, 0) << cls << n;
        EXPECT_EQ(r.errors, std::vector<std::string>{"error: " + cls + ": no array name set"}) << cls << n;
        for (int b = 0; b <= blocks; ++b) {
            const auto x = slice(input, static_cast<size_t>(b * n), static_cast<size_t>(n));
            std::vector<double> re, im;
            dft(x, re, im);
            const auto got_re = slice(r.signals[0], static_cast<size_t>(b * n), static_cast<size_t>(n));
            const auto got_im = slice(r.signals[1], static_cast<size_t>(b * n), static_cast<size_t>(n));
            EXPECT_TRUE(close_to(got_re, re, sum_of_magnitudes(x))) << cls << " N " << n << " block " << b;
            EXPECT_TRUE(close_to(got_im, im, sum_of_magnitudes(x))) << cls << " N " << n << " block " << b;
            // The places that carry no bin hold +0 exactly.
            for (int k = n / 2 + 1; k < n; ++k) EXPECT_EQ(vlt::bits(got_re[static_cast<size_t>(k)]), 0u) << n << " re " << k;
            EXPECT_EQ(vlt::bits(got_im[0]), 0u) << n;
            for (int k = n / 2; k < n; ++k) EXPECT_EQ(vlt::bits(got_im[static_cast<size_t>(k)]), 0u) << n << " im " << k;
        }
    }
}

TEST(InverseTransforms, TransformBackAsTheDoubleInverseDftTimesOneOverN) {
    Noise noise(12);
    for (std::string cls : {"paifft~", "winifft~"})
    for (int n : {4, 8, 64, 1024}) {
        // Spectra of random bins; the places that carry no bin hold NaN, which must be ignored.
        std::vector<float> re, im;
        for (int b = 0; b < 2; ++b) {
            auto r = noise.block(static_cast<size_t>(n)), i = noise.block(static_cast<size_t>(n));
            for (int k = n / 2 + 1; k < n; ++k) r[static_cast<size_t>(k)] = quiet_nan;
            i[0] = quiet_nan;
            for (int k = n / 2; k < n; ++k) i[static_cast<size_t>(k)] = quiet_nan;
            re = re + r;
            im = im + i;
        }
        Case c;
        c.object = cls;
        c.block = n;
        c.ticks = 2 * std::max(1, n / 64);
        c.signals[0] = re;
        c.signals[1] = im;
        auto r = run(c);
        ASSERT_EQ(r.status, 0) << cls << n;
        EXPECT_EQ(r.errors, std::vector<std::string>{"error: " + cls + ": no array name set"}) << cls << n;
        for (int b = 0; b < 2; ++b) {
            const auto br = slice(re, static_cast<size_t>(b * n), static_cast<size_t>(n));
            const auto bi = slice(im, static_cast<size_t>(b * n), static_cast<size_t>(n));
            double bound = 0;
            for (int k = 0; k <= n / 2; ++k) bound += 2 * (std::fabs(br[static_cast<size_t>(k)]) + (k > 0 && k < n / 2 ? std::fabs(bi[static_cast<size_t>(k)]) : 0));
            EXPECT_TRUE(close_to(slice(r.signals[0], static_cast<size_t>(b * n), static_cast<size_t>(n)),
                                 inverse_dft(br, bi), bound / n))
                << cls << " N " << n << " block " << b;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Window, rotation, packing and scale, bit for bit around the host's transform. pafft~ and
// paifft~ rotate by the first sample of their rotation inlet; winfft~ and winifft~ have none.

TEST(ForwardTransforms, WindowAndRotateExactlyAroundTheHostTransform) {
    const int n = 64;
    Noise noise(21);
    const auto w = test_window(n, 22);
    std::vector<float> input;
    for (size_t b = 0; b < rotation_amounts.size(); ++b) input = input + noise.block(n);
    for (std::string cls : {"pafft~", "winfft~"}) {
        const bool rotates = cls == "pafft~";
        for (const auto &k : window_configurations(cls, n, w)) {
            // What [rfft~] is given: each block windowed (or not) and rotated, computed here.
            std::vector<float> prepared;
            for (size_t b = 0; b < rotation_amounts.size(); ++b) {
                auto x = slice(input, b * n, n);
                if (k.windowed) x = times(w, x);
                prepared = prepared + (rotates ? rotated(x, expected_rotation(rotation_amounts[b], n)) : x);
            }
            for (bool tapped : {false, true}) {
                Scratch s;
                Case c;
                c.object = k.object;
                c.outlets = "ss";
                c.arrays = k.arrays;
                c.ticks = static_cast<int>(rotation_amounts.size());
                c.signals[0] = input;
                if (rotates) c.signals[1] = rotation_signal(rotation_amounts, n);
                c.extra = forward_reference(s, prepared);
                c.tap_inputs = tapped;
                auto r = run(c);
                ASSERT_EQ(r.status, 0) << k.object;
                EXPECT_EQ(r.errors, k.errors) << k.object << (tapped ? " tapped" : "");
                const auto want_re = vlt::read_floats(s.file("ref-re")), want_im = vlt::read_floats(s.file("ref-im"));
                ASSERT_GE(want_re.size(), input.size());
                const std::string label = k.object + (k.windowed ? " windowed" : "") + (tapped ? " tapped" : "");
                EXPECT_TRUE(same_bits(r.signals[0], want_re)) << label;
                EXPECT_TRUE(same_bits(r.signals[1], want_im)) << label;
                if (tapped) {
                    for (auto &[inlet, played] : c.signals)
                        EXPECT_TRUE(same_bits(slice(r.inputs[inlet], 0, played.size()), played)) << label << inlet;
                }
            }
        }
    }
}

TEST(InverseTransforms, PackRotateWindowAndScaleExactlyAroundTheHostTransform) {
    const int n = 64;
    Noise noise(31);
    const auto w = test_window(n, 32);
    // Spectra as a forward transform leaves them, plus values in the places that carry no bin,
    // which the objects must ignore; [rifft~] gets those places as zeros.
    std::vector<float> re, im, clean_re, clean_im;
    for (size_t b = 0; b < rotation_amounts.size(); ++b) {
        auto r = noise.block(n), i = noise.block(n);
        for (auto &v : r) v *= 20.0f;
        for (auto &v : i) v *= 20.0f;
        auto cr = r, ci = i;
        for (int k = n / 2 + 1; k < n; ++k) cr[static_cast<size_t>(k)] = 0, r[static_cast<size_t>(k)] = b % 2 ? quiet_nan : 1e30f;
        ci[0] = 0, i[0] = inf;
        for (int k = n / 2; k < n; ++k) ci[static_cast<size_t>(k)] = 0, i[static_cast<size_t>(k)] = b % 2 ? -inf : quiet_nan;
        re = re + r, im = im + i, clean_re = clean_re + cr, clean_im = clean_im + ci;
    }
    const float scale = static_cast<float>(1.0 / n);
    for (std::string cls : {"paifft~", "winifft~"}) {
        const bool rotates = cls == "paifft~";
        for (const auto &k : window_configurations(cls, n, w)) {
            for (bool tapped : {false, true}) {
                Scratch s;
                Case c;
                c.object = k.object;
                c.arrays = k.arrays;
                c.ticks = static_cast<int>(rotation_amounts.size());
                c.signals[0] = re;
                c.signals[1] = im;
                if (rotates) c.signals[2] = rotation_signal(rotation_amounts, n);
                c.extra = inverse_reference(s, clean_re, clean_im);
                c.tap_inputs = tapped;
                auto r = run(c);
                ASSERT_EQ(r.status, 0) << k.object;
                EXPECT_EQ(r.errors, k.errors) << k.object;
                const auto transformed = vlt::read_floats(s.file("ref-out"));
                ASSERT_GE(transformed.size(), re.size());
                std::vector<float> expected;
                {
                    HostFloatMode mode;
                    for (size_t b = 0; b < rotation_amounts.size(); ++b) {
                        auto y = slice(transformed, b * n, n);
                        if (rotates) y = rotated(y, expected_rotation(rotation_amounts[b], n));
                        for (int j = 0; j < n; ++j) y[j] = (k.windowed ? y[j] * w[j] : y[j]) * scale;
                        expected = expected + y;
                    }
                }
                const std::string label = k.object + (k.windowed ? " windowed" : "") + (tapped ? " tapped" : "");
                EXPECT_TRUE(same_bits(slice(r.signals[0], 0, expected.size()), expected)) << label;
                if (tapped) {
                    for (auto &[inlet, played] : c.signals)
                        EXPECT_TRUE(same_bits(slice(r.inputs[inlet], 0, played.size()), played)) << label << inlet;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Arguments, binding, block sizes

TEST(Transforms, CreationArgumentsBindingAndBlockSizeMessages) {
    struct Text {
        std::string object;
        int block;
        std::vector<std::string> errors;  // with "C" for the class, "S" for its short name
    };
    const std::vector<Text> texts = {
        {"C", 64, {"C: no array name set"}},
        {"C W", 64, {}},
        {"C 5", 64, {"C: invalid argument type", "C: no array name set"}},
        {"C W x", 64, {"C: extra arguments ignored"}},
        {"C 5 W", 64, {"C: invalid argument type", "C: extra arguments ignored", "C: no array name set"}},
        {"C B", 64, {"C: B: no such array"}},
        {"C W", 1, {"S: minimum 4 points"}},
        {"C W", 2, {"S: minimum 4 points"}},
        {"C", 3, {"S: minimum 4 points"}},
        {"C W", 4, {}},
        {"C W", 6, {"C: block size 6 is not a power of two"}},
        {"C", 12, {"C: block size 12 is not a power of two"}},
        {"C W", 100, {"C: block size 100 is not a power of two"}},
    };
    auto spelled = [](std::string text, const std::string &cls) {
        const std::string short_name = cls.substr(0, cls.size() - 1);
        for (size_t at; (at = text.find('C')) != std::string::npos;) text.replace(at, 1, cls);
        for (size_t at; (at = text.find("S:")) != std::string::npos;) text.replace(at, 1, short_name);
        return text;
    };
    for (std::string cls : {"pafft~", "paifft~", "winfft~", "winifft~"})
        for (const auto &t : texts) {
            Case c;
            c.object = spelled(t.object, cls);
            c.outlets = "";
            c.block = t.block;
            c.ticks = 2;
            c.arrays = {{"W", t.block, {}}};
            c.messages = {{1, "pd", "dsp 0"}, {1, "pd", "dsp 1"}};  // every DSP start reports again
            auto r = run(c);
            ASSERT_EQ(r.status, 0) << c.object << " block " << t.block;
            std::vector<std::string> expected;
            size_t creation = 0;
            for (auto &e : t.errors)
                if (e.find("argument") != std::string::npos) ++creation;
            for (size_t i = 0; i < creation; ++i) expected.push_back("error: " + spelled(t.errors[i], cls));
            for (int start = 0; start < 2; ++start)
                for (size_t i = creation; i < t.errors.size(); ++i) expected.push_back("error: " + spelled(t.errors[i], cls));
            EXPECT_EQ(r.errors, expected) << c.object << " block " << t.block;
        }
}

// "set" rebinds at once: a missing array stops the window from the next block, the old name
// again brings it back; a DSP restart binds again. Outlets compared with the reference chain.
TEST(Transforms, SetRebindsAndTheWindowAppliesFromTheNextBlock) {
    const int n = 64, blocks = 8;
    Noise noise(41);
    const auto w = test_window(n, 42);
    const auto input = noise.block(n * blocks);
    // Windowed in blocks 0, 1 and from 4; DSP is off for block 6, which nobody runs.
    const std::vector<bool> windowed = {true, true, false, false, true, true, true, true};
    std::vector<float> prepared;
    for (int b = 0; b < blocks; ++b) {
        auto x = slice(input, static_cast<size_t>(b * n), n);
        prepared = prepared + (windowed[static_cast<size_t>(b)] ? times(w, x) : x);
    }
    const std::vector<vlt::Message> messages = {
        {2, "0", "set B"}, {4, "0", "set W"}, {6, "pd", "dsp 0"}, {7, "pd", "dsp 1"}};
    for (std::string cls : {"pafft~", "winfft~"}) {
        Scratch s;
        Case c;
        c.object = cls + " W";
        c.outlets = "ss";
        c.arrays = {{"W", n, w}};
        c.ticks = blocks + 1;
        c.signals[0] = input;
        c.messages = messages;
        c.extra = forward_reference(s, prepared);
        auto r = run(c);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, std::vector<std::string>{"error: " + cls + ": B: no such array"});
        EXPECT_TRUE(same_bits(r.signals[0], vlt::read_floats(s.file("ref-re")))) << cls;
        EXPECT_TRUE(same_bits(r.signals[1], vlt::read_floats(s.file("ref-im")))) << cls;
    }
    for (std::string cls : {"paifft~", "winifft~"}) {
        // The spectra of the forward side's blocks, back through [rifft~] for the reference.
        std::vector<float> re, im;
        for (int b = 0; b < blocks; ++b) {
            auto x = slice(input, static_cast<size_t>(b * n), n);
            std::vector<double> dr, di;
            dft(x, dr, di);
            for (int k = 0; k < n; ++k) re.push_back(static_cast<float>(dr[static_cast<size_t>(k)]));
            for (int k = 0; k < n; ++k) im.push_back(static_cast<float>(di[static_cast<size_t>(k)]));
        }
        Scratch s;
        Case c;
        c.object = cls + " W";
        c.arrays = {{"W", n, w}};
        c.ticks = blocks + 1;
        c.signals[0] = re;
        c.signals[1] = im;
        c.messages = messages;
        c.extra = inverse_reference(s, re, im);
        auto r = run(c);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, std::vector<std::string>{"error: " + cls + ": B: no such array"});
        const auto transformed = vlt::read_floats(s.file("ref-out"));
        ASSERT_GE(transformed.size(), static_cast<size_t>(n * blocks));
        std::vector<float> expected;
        HostFloatMode mode;
        for (int b = 0; b < blocks; ++b)
            for (int j = 0; j < n; ++j) {
                const float y = transformed[static_cast<size_t>(b * n + j)];
                expected.push_back((windowed[static_cast<size_t>(b)] ? y * w[static_cast<size_t>(j)] : y) * (1.0f / n));
            }
        EXPECT_TRUE(same_bits(slice(r.signals[0], 0, expected.size()), expected)) << cls;
    }
}

// A graph named `graph` holding `array`: 64 elements of `value`, saved with the patch. Messages
// to "pd-<graph>" reach it however many arrays share the array's name.
std::vector<std::string> constant_graph(const std::string &graph, const std::string &array, float value) {
    std::string contents = "#A 0";
    for (int i = 0; i < 64; ++i) contents += " " + std::to_string(static_cast<int>(value));
    return {"#N canvas 0 0 450 300 " + graph + " 0;", "#X array " + array + " 64 float 1;", contents + ";",
            "#X coords 0 1 64 -1 200 140 1 0 0;", "#X restore 500 10 graph;"};
}

// The window in use follows the name as a lookup before every block would (pd_findbyclass:
// with several arrays under one name, the one bound first), and a binding that lost its array
// stays without a window until the next "set" or DSP start. An input of ones shows the window
// in bin 0: 64 without one, 128 with W's twos, 192 with C's threes. The host warns that a name
// is defined twice at each lookup, so only when what the name finds has changed, never from the
// blocks, DSP starts or "set" in between. No message goes to a name while arrays share it: a
// rename there makes the host read the list of receivers it has just freed.
TEST(Transforms, WindowBindingFollowsTheNameAsALookupBeforeEveryBlock) {
    struct Scenario {
        const char *what;
        std::vector<vlt::Message> messages;
        std::vector<float> bin0;  // per block
        int warnings;             // "warning: W: multiply defined"
        bool second_table = false;  // a [table W 64] beside W (of zeros, bound after it)
    };
    const std::vector<Scenario> scenarios = {
        {"another array joins the name and is deleted again",
         {{2, "D", "rename W"}, {5, "pd-gD", "clear"}},
         {128, 128, 128, 128, 128, 128, 128, 128}, 0},
        {"the array in use is deleted while another has its name",
         {{1, "C", "rename W"}, {3, "pd-gW", "clear"}, {5, "0", "set W"}},
         {128, 128, 128, 64, 64, 192, 192, 192}, 0},
        {"a second table W from the start, DSP restarted, set again",
         {{3, "pd", "dsp 0"}, {3, "pd", "dsp 1"}, {5, "0", "set W"}},
         {128, 128, 128, 128, 128, 128, 128, 128}, 1, true},
        {"renamed away and back",
         {{2, "W", "rename X"}, {3, "X", "rename W"}, {5, "0", "set W"}},
         {128, 128, 64, 64, 64, 128, 128, 128}, 0},
        {"resized to another length and back, the words moving",
         {{2, "W", "resize 128"}, {4, "W", "resize 64"}},
         {128, 128, 64, 64, 128, 128, 128, 128}, 0},
    };
    for (std::string cls : {"pafft~", "winfft~"})
        for (const Scenario &sc : scenarios) {
            Case c;
            c.object = cls + " W";
            c.outlets = "s-";
            c.ticks = 8;
            c.extra = constant_graph("gW", "W", 2) + constant_graph("gC", "C", 3) + constant_graph("gD", "D", 0);
            if (sc.second_table) c.extra.push_back("#X obj 10 10 table W 64;");
            c.signals[0] = std::vector<float>(8 * 64, 1.0f);
            c.messages = sc.messages;
            auto r = run(c);
            ASSERT_EQ(r.status, 0) << cls << ": " << sc.what;
            ASSERT_GE(r.signals[0].size(), 8u * 64u) << cls << ": " << sc.what;
            std::vector<float> bin0;
            for (size_t b = 0; b < 8; ++b) bin0.push_back(r.signals[0][b * 64]);
            EXPECT_EQ(bin0, sc.bin0) << cls << ": " << sc.what;
            EXPECT_EQ(vlt::count_containing(r.notices, "warning: W: multiply defined"), sc.warnings)
                << cls << ": " << sc.what << vlt::listed(r.notices);
            EXPECT_TRUE(r.errors.empty()) << cls << ": " << sc.what << vlt::listed(r.errors);
        }
}

// ---------------------------------------------------------------------------------------------
// A window array deleted while DSP runs

namespace {

// A graph holding array W with the given values saved in it. Deleting a graph ("pd-graphW
// clear") neither rebuilds DSP nor tells anyone.
std::vector<std::string> graph_array(const std::vector<float> &values) {
    std::ostringstream contents;
    contents.precision(9);
    contents << "#A 0";
    for (float v : values) contents << " " << v;
    contents << ";";
    return {"#N canvas 0 0 450 300 graphW 0;", "#X array W " + std::to_string(values.size()) + " float 1;",
            contents.str(), "#X coords 0 1 64 -1 200 140 1 0 0;", "#X restore 500 10 graph;"};
}

// Values a patch file keeps exactly.
std::vector<float> plain_window(int n) {
    std::vector<float> w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) w[static_cast<size_t>(i)] = 0.5f + static_cast<float>(i) / 128.0f;
    return w;
}

}  // namespace

// Blocks before the deletion are windowed, the blocks after it are not, and nothing is reported.
TEST(Transforms, AWindowArrayDeletedUnderItIsNeverReadAgain) {
    const int n = 64, blocks = 6, deleted_at = 3;
    Noise noise(51);
    const auto w = plain_window(n);
    const auto input = noise.block(n * blocks);
    std::vector<float> prepared;
    for (int b = 0; b < blocks; ++b) {
        auto x = slice(input, static_cast<size_t>(b * n), n);
        prepared = prepared + (b < deleted_at ? times(w, x) : x);
    }
    for (std::string cls : {"pafft~", "winfft~"}) {
        Scratch s;
        Case c;
        c.object = cls + " W";
        c.outlets = "ss";
        c.ticks = blocks;
        c.signals[0] = input;
        c.extra = forward_reference(s, prepared) + graph_array(w);
        c.messages = {{deleted_at, "pd-graphW", "clear"}};
        auto r = run(c);
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
        EXPECT_TRUE(same_bits(r.signals[0], vlt::read_floats(s.file("ref-re")))) << cls;
        EXPECT_TRUE(same_bits(r.signals[1], vlt::read_floats(s.file("ref-im")))) << cls;
    }
    for (std::string cls : {"paifft~", "winifft~"}) {
        Scratch s;
        std::vector<float> re = noise.block(n * blocks), im = noise.block(n * blocks);
        Case c;
        c.object = cls + " W";
        c.ticks = blocks;
        c.signals[0] = re;
        c.signals[1] = im;
        c.extra = inverse_reference(s, re, im) + graph_array(w);
        c.messages = {{deleted_at, "pd-graphW", "clear"}};
        auto r = run(c);
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
        const auto transformed = vlt::read_floats(s.file("ref-out"));
        ASSERT_GE(transformed.size(), static_cast<size_t>(n * blocks));
        std::vector<float> expected;
        HostFloatMode mode;
        for (int b = 0; b < blocks; ++b)
            for (int j = 0; j < n; ++j) {
                const float y = transformed[static_cast<size_t>(b * n + j)];
                expected.push_back((b < deleted_at ? y * w[static_cast<size_t>(j)] : y) * (1.0f / n));
            }
        EXPECT_TRUE(same_bits(slice(r.signals[0], 0, expected.size()), expected)) << cls;
    }
}

// Under memcheck: the pair reading a graph array that is deleted while DSP runs, and the pair in
// contexts of 6 and 100 samples, where the host's transform would write past its buffer.
TEST(Transforms, DeletedWindowsAndOddBlocksAreCleanUnderValgrind) {
    if (auto why = vlt::memcheck_unavailable(); !why.empty()) GTEST_SKIP() << why;
    auto context = [](int block, int y) {
        return "#N canvas 0 0 450 300 ctx" + std::to_string(block) + " 0;\n"
               "#X obj 10 10 block~ " + std::to_string(block) + ";\n"
               "#X obj 10 40 noise~;\n#X obj 10 70 pafft~ W;\n#X obj 10 100 paifft~ W;\n"
               "#X obj 10 130 winfft~ W;\n#X obj 10 160 winifft~ W;\n#X obj 10 190 print~;\n"
               "#X connect 1 0 2 0;\n#X connect 2 0 3 0;\n#X connect 2 1 3 1;\n#X connect 3 0 4 0;\n"
               "#X connect 4 0 5 0;\n#X connect 5 0 6 0;\n#X connect 5 1 6 1;\n#X connect 6 0 7 0;\n"
               "#X restore 10 " + std::to_string(y) + " pd ctx" + std::to_string(block) + ";\n";
    };
    std::string graph;
    for (auto &line : graph_array(plain_window(64))) graph += line + "\n";
    const std::string patch = "#N canvas 0 0 800 600 12;\n"
                              "#X obj 10 10 loadbang;\n"                // 0
                              "#X msg 10 40 \\; pd dsp 1;\n"            // 1
                              "#X obj 200 10 delay 10;\n"               // 2
                              "#X msg 200 40 \\; pd-graphW clear;\n"    // 3
                              "#X obj 10 400 delay 40;\n"               // 4
                              "#X msg 10 430 \\; pd quit;\n" +          // 5
                              graph +                                   // 6
                              context(64, 100) + context(6, 130) + context(100, 160) +  // 7, 8, 9
                              "#X connect 0 0 1 0;\n#X connect 0 0 2 0;\n#X connect 0 0 4 0;\n"
                              "#X connect 2 0 3 0;\n#X connect 4 0 5 0;\n";
    auto checked = vlt::run_under_valgrind(patch);
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_EQ(checked.output.find("Invalid "), std::string::npos) << checked.output;
    for (std::string cls : {"pafft~", "paifft~", "winfft~", "winifft~"})
        for (int block : {6, 100}) {
            const std::string refusal = cls + ": block size " + std::to_string(block) + " is not a power of two";
            EXPECT_NE(checked.output.find(refusal), std::string::npos) << refusal << "\n" << checked.output;
        }
}

// ---------------------------------------------------------------------------------------------
// windower

namespace {

// The modified Bessel function of the first kind of order zero, by its power series.
double bessel_i0(double x) {
    double term = 1, sum = 1;
    for (int k = 1; term > 1e-18 * sum; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// The window shapes as a textbook writes them, in double precision: M = size - 1, x = 2i/M - 1
// runs from -1 to 1 across the window, and p is the shape's parameter.
double textbook_window(const std::string &shape, double p, int index, int size) {
    const double pi = 3.14159265358979323846, i = index, m = size - 1.0, x = 2 * i / m - 1;
    const double c1 = std::cos(2 * pi * i / m), c2 = std::cos(4 * pi * i / m), c3 = std::cos(6 * pi * i / m);
    if (shape == "rectangle") return 1;
    if (shape == "hann") return 0.5 - 0.5 * c1;
    if (shape == "hamming") return 0.54 - 0.46 * c1;
    if (shape == "tukey") return std::fabs(x) <= 1 - p ? 1 : 0.5 + 0.5 * std::cos(pi / p * (std::fabs(x) - 1 + p));
    if (shape == "cosine") return std::sin(pi * i / m);
    if (shape == "lanczos") return x == 0 ? 1 : std::sin(pi * x) / (pi * x);
    if (shape == "triangle") return 1 - std::fabs(x);
    if (shape == "gaussian") return std::exp(-0.5 * (x / p) * (x / p));
    if (shape == "bartlett-hann") return 0.62 - 0.48 * std::fabs(i / m - 0.5) - 0.38 * c1;
    if (shape == "kaiser") return bessel_i0(pi * p * std::sqrt(1 - x * x)) / bessel_i0(pi * p);
    if (shape == "nuttall") return 0.355768 - 0.487396 * c1 + 0.144232 * c2 - 0.012604 * c3;
    if (shape == "blackman") return (1 - p) / 2 - 0.5 * c1 + p / 2 * c2;
    if (shape == "blackman-harris") return 0.35875 - 0.48829 * c1 + 0.14128 * c2 - 0.01168 * c3;
    if (shape == "blackman-nuttall") return 0.3635819 - 0.4891775 * c1 + 0.1365995 * c2 - 0.0106411 * c3;
    if (shape == "poisson") return std::exp(-p * std::fabs(x));
    if (shape == "hann-poisson") return (0.5 - 0.5 * c1) * std::exp(-p * std::fabs(x));
    ADD_FAILURE() << "no formula for " << shape;
    return 0;
}

// How far, in units of 2^-24, a shape's single-precision steps may move it from the textbook
// value: each cosine term carries the rounding of its float angle, which grows with the angle
// (k·2π), and each float operation its own; the far Tukey taper's angle sums terms up to 2/p; the
// Kaiser shape's float argument x (up to 15) carries the rounding of t² and moves the float
// Bessel ratio by about x times as much.
double window_tolerance(const std::string &shape, double p) {
    if (shape == "kaiser") return 64;
    if (shape == "tukey") return 8 + 2 * 3.14159265358979323846 / p;
    for (const char *longer : {"nuttall", "blackman", "blackman-harris", "blackman-nuttall", "hann-poisson", "lanczos"})
        if (shape == longer) return 16;
    return 8;
}

// What a fill must write: the documented points exactly (a one-element array, the rectangle,
// the Poisson shape at 0, the Tukey shape at its smallest ratio: 0 first, then 1), every other
// value within the rounding of the shape's single-precision steps around the textbook value.
::testing::AssertionResult is_window(const std::vector<float> &actual, const std::string &shape, float p) {
    const int size = static_cast<int>(actual.size());
    if (size == 0) return ::testing::AssertionFailure() << "no values";
    std::vector<float> exact;
    if (shape == "tukey" && p == FLT_MIN) {
        exact.assign(actual.size(), 1.0f);
        exact[0] = 0;
    }
    if (size == 1 || shape == "rectangle" || (shape == "poisson" && p == 0)) exact.assign(actual.size(), 1.0f);
    if (!exact.empty()) return same_bits(actual, exact);
    const double tolerance = window_tolerance(shape, p) * 0x1p-24;
    for (int i = 0; i < size; ++i) {
        const double expected = textbook_window(shape, p, i, size), error = std::fabs(actual[i] - expected);
        if (!(error <= tolerance))
            return ::testing::AssertionFailure() << shape << " " << p << " on " << size << " elements, at " << i << ": "
                                                 << actual[i] << " for " << expected << ", " << error / 0x1p-24
                                                 << " units of 2^-24 away";
    }
    return ::testing::AssertionSuccess();
}

// What a test expects an array to hold: a window, or exact values.
struct Contents {
    std::string shape;  // empty: the exact values
    float parameter = 0;
    std::vector<float> exact;
    Contents(std::vector<float> values) : exact(std::move(values)) {}
    Contents(std::string s, float p) : shape(std::move(s)), parameter(p) {}
};
Contents window(const std::string &shape, float parameter = 0) { return {shape, parameter}; }

::testing::AssertionResult holds(const std::vector<float> &actual, const Contents &expected) {
    return expected.shape.empty() ? same_bits(actual, expected.exact)
                                  : is_window(actual, expected.shape, expected.parameter);
}

struct Selection {
    std::string arguments;  // the shape selector and its argument as typed
    std::string shape;
    float parameter;        // the value the documented default or clamp gives
    std::string same_as;    // where that is another spelling: the selection it must match bit for bit
};

// Every selector with its default, and the parametric ones with values inside, below and above
// their ranges.
const std::vector<Selection> selections = {
    {"rectangle", "rectangle", 0, ""},
    {"hann", "hann", 0, ""},
    {"hanning", "hann", 0, "hann"},
    {"hamming", "hamming", 0, ""},
    {"tukey", "tukey", 0.5f, "tukey 0.5"},
    {"tukey 0.2", "tukey", 0.2f, ""},
    {"tukey 1", "tukey", 1.0f, ""},
    {"tukey 2", "tukey", 1.0f, "tukey 1"},
    {"tukey -1", "tukey", FLT_MIN, "tukey 1.1754944e-38"},
    {"cosine", "cosine", 0, ""},
    {"sine", "cosine", 0, "cosine"},
    {"lanczos", "lanczos", 0, ""},
    {"triangle", "triangle", 0, ""},
    {"bartlett", "triangle", 0, "triangle"},
    {"gaussian", "gaussian", 0.25f, "gaussian 0.25"},
    {"gaussian 0.1", "gaussian", 0.1f, ""},
    {"gaussian 0", "gaussian", FLT_MIN, "gaussian 1.1754944e-38"},
    {"gaussian 0.7", "gaussian", 0.5f, "gaussian 0.5"},
    {"bartlett-hann", "bartlett-hann", 0, ""},
    {"kaiser", "kaiser", 3.0f, "kaiser 3"},
    {"kaiser 4.2", "kaiser", 4.2f, ""},
    {"kaiser 10", "kaiser", 4.75f, "kaiser 4.75"},
    {"kaiser 0", "kaiser", from_bits(0x3F2AAA9F), "kaiser 0.66666597"},
    {"nuttall", "nuttall", 0, ""},
    {"blackman", "blackman", 0.16f, "blackman 0.16"},
    {"blackman 0.05", "blackman", 0.05f, ""},
    {"blackman 1", "blackman", 0.25f, "blackman 0.25"},
    {"blackman -3", "blackman", 0.0f, "blackman 0"},
    {"blackman-harris", "blackman-harris", 0, ""},
    {"blackman-nuttall", "blackman-nuttall", 0, ""},
    {"poisson", "poisson", 1.0f, "poisson 1"},
    {"poisson 2.5", "poisson", 2.5f, ""},
    {"poisson 0", "poisson", 0.0f, ""},
    {"poisson -2", "poisson", 0.0f, "poisson 0"},
    {"hann-poisson", "hann-poisson", 1.0f, "hann-poisson 1"},
    {"hann-poisson 0.3", "hann-poisson", 0.3f, ""},
    {"hann-poisson -1", "hann-poisson", 0.0f, "hann-poisson 0"},
    {"hann-poisson 7", "hann-poisson", 7.0f, ""},
};

}  // namespace

TEST(Windower, DocumentedValues) {
    Case c;
    c.object = "windower";
    c.outlets = "";
    c.dsp = false;
    c.arrays = {{"A", 5, {}}, {"B", 4, {}}, {"C", 7, std::vector<float>(7, 9.0f)}, {"D", 7, {}}, {"E", 6, {}}};
    c.messages = {{0, "0", "set A"}, {0, "0", "hann"},      {0, "0", "set B"}, {0, "0", "triangle"},
                  {0, "0", "set C"}, {0, "0", "rectangle"}, {0, "0", "set D"}, {0, "0", "poisson 0"},
                  {0, "0", "set E"}, {0, "0", "tukey -1"}};
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    EXPECT_TRUE(same_bits(r.arrays["A"], {0, 0.5f, 1, 0.5f, 0}));
    EXPECT_TRUE(same_bits(r.arrays["B"], {0, 2.0f / 3.0f, 2.0f / 3.0f, 0}));
    EXPECT_TRUE(same_bits(r.arrays["C"], std::vector<float>(7, 1.0f)));
    EXPECT_TRUE(same_bits(r.arrays["D"], std::vector<float>(7, 1.0f)));
    EXPECT_TRUE(same_bits(r.arrays["E"], {0, 1, 1, 1, 1, 1}));
}

// One windower per selection, each created with its array's name, shape and argument, which
// fills the array at creation; array sizes from the smallest to ones that are not powers of two.
// Each shape against its textbook formula, and each default, clamp and second name bit for bit
// against the selection it stands for.
TEST(Windower, EverySelectorFollowsItsFormula) {
    for (int size : {2, 3, 4, 5, 8, 63, 64, 1000, 1024}) {
        Case c;
        c.object = "t b";
        c.outlets = "";
        c.dsp = false;
        auto add = [&](const std::string &array, const std::string &arguments) {
            c.arrays.push_back({array, size, {}});
            c.extra.push_back("#X obj 10 10 windower " + array + " " + arguments + ";");
        };
        for (size_t k = 0; k < selections.size(); ++k) {
            add("A" + std::to_string(k), selections[k].arguments);
            if (!selections[k].same_as.empty()) add("S" + std::to_string(k), selections[k].same_as);
        }
        auto r = run(c);
        ASSERT_EQ(r.status, 0) << size;
        EXPECT_TRUE(r.errors.empty()) << size << vlt::listed(r.errors);
        for (size_t k = 0; k < selections.size(); ++k) {
            const auto &s = selections[k];
            const auto &written = r.arrays["A" + std::to_string(k)];
            EXPECT_TRUE(is_window(written, s.shape, s.parameter)) << s.arguments;
            if (!s.same_as.empty()) {
                EXPECT_TRUE(same_bits(written, r.arrays["S" + std::to_string(k)]))
                    << s.arguments << " as " << s.same_as << " on " << size << " elements";
            }
        }
    }
}

// The lower Kaiser bound is the float 0.66666597, a little below the float nearest 2/3: too
// close for the formula's tolerance to tell, but not for the bits.
TEST(Windower, KaiserLowerBoundIsBelowTwoThirds) {
    Case c;
    c.object = "t b";
    c.outlets = "";
    c.dsp = false;
    c.arrays = {{"Z", 1024, {}}, {"B", 1024, {}}, {"T", 1024, {}}};
    c.extra = {"#X obj 10 10 windower Z kaiser 0;", "#X obj 10 40 windower B kaiser 0.66666597;",
               "#X obj 10 70 windower T kaiser 0.6666667;"};
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(same_bits(r.arrays["Z"], r.arrays["B"]));
    EXPECT_FALSE(same_bits(r.arrays["Z"], r.arrays["T"]));
}

// Message sequences: each ends with the contents of A and B and the console it left.
TEST(Windower, MessagesSelectClampReportAndRefill) {
    struct Sequence {
        std::string object;
        std::vector<std::string> messages;  // to the left inlet, in order
        Contents a, b;                      // A (8 elements) and B (5) at the end; 9 = untouched
        std::vector<std::string> errors;
    };
    const float u = 9.0f;
    auto untouched = [&](int n) { return std::vector<float>(static_cast<size_t>(n), u); };
    const std::vector<Sequence> sequences = {
        // "tukey" alone resets the ratio that an earlier "tukey 0.2" set.
        {"windower A", {"tukey 0.2", "tukey"}, window("tukey", 0.5f), untouched(5), {}},
        // Selecting a shape keeps the other shapes' parameters; bang and other words refill.
        {"windower A", {"kaiser 4", "set B", "gaussian 0.1", "set A", "kaiser 1.5", "blackman", "foo 3", "kaiser"},
         window("kaiser", 3), window("gaussian", 0.1f), {}},
        {"windower A", {"gaussian 0.1", "kaiser 2", "set B", "hann", "set A", "gaussian"},
         window("gaussian", 0.25f), window("hann"), {}},
        {"windower B", {"blackman 0.1", "hann", "blackman", "bang"}, untouched(8), window("blackman", 0.16f), {}},
        {"windower A", {"kaiser 2.5", "set B", "bang", "5", "list 1 2", "symbol x"}, window("kaiser", 2.5f),
         window("kaiser", 2.5f), {}},
        // Surplus arguments: reported with the selector's own text; the fill still happens.
        {"windower A", {"hanning 3"}, window("hann"), untouched(5),
         {"windower: hanning: extra arguments ignored"}},
        {"windower A", {"kaiser 4 5"}, window("kaiser", 4), untouched(5),
         {"windower: kaiser: extra arguments ignored"}},
        {"windower A", {"rectangle x"}, std::vector<float>(8, 1.0f), untouched(5),
         {"windower: rectangle: extra arguments ignored"}},
        // A symbol where the parameter belongs counts as none: the default.
        {"windower A", {"kaiser 2", "kaiser foo"}, window("kaiser", 3), untouched(5), {}},
        {"windower A", {"tukey 0.3", "tukey bar 0.1"}, window("tukey", 0.5f), untouched(5),
         {"windower: tukey: extra arguments ignored"}},
        // "set" writes nothing and keeps the old name when it has no symbol.
        {"windower A", {"set B"}, untouched(8), untouched(5), {}},
        {"windower A", {"set", "hann"}, window("hann"), untouched(5),
         {"windower: set: invalid argument type"}},
        {"windower A", {"set 5", "hann"}, window("hann"), untouched(5),
         {"windower: set: invalid argument type"}},
        {"windower A", {"set B A", "hann"}, untouched(8), window("hann"),
         {"windower: set: extra arguments ignored"}},
        // Binding failures write nothing.
        {"windower", {"hann"}, untouched(8), untouched(5), {"windower: no array name set"}},
        {"windower C", {"hann", "bang"}, untouched(8), untouched(5),
         {"windower: C: no such array", "windower: C: no such array"}},
    };
    for (const auto &q : sequences) {
        Case c;
        c.object = q.object;
        c.outlets = "";
        c.dsp = false;
        c.arrays = {{"A", 8, untouched(8)}, {"B", 5, untouched(5)}};
        for (auto &m : q.messages) c.messages.push_back({0, "0", m});
        auto r = run(c);
        ASSERT_EQ(r.status, 0) << q.object;
        std::string label = q.object;
        for (auto &m : q.messages) label += " | " + m;
        EXPECT_TRUE(holds(r.arrays["A"], q.a)) << label;
        EXPECT_TRUE(holds(r.arrays["B"], q.b)) << label;
        std::vector<std::string> errors;
        for (auto &e : q.errors) errors.push_back("error: " + e);
        EXPECT_EQ(r.errors, errors) << label;
    }
}

// A float NaN where the parameter belongs (only a patch computation can send one) also gives the
// default; a resized array gets the window at its new length at the next fill.
TEST(Windower, NanParameterAndResizedArrays) {
    Case c;
    c.object = "windower A";
    c.outlets = "";
    c.dsp = false;
    c.arrays = {{"A", 8, {}}, {"B", 6, {}}};
    c.extra = {"#X obj 200 10 r nan;", "#X obj 200 40 expr sqrt(-1);", "#X msg 200 70 kaiser \\$1;",
               "#X connect 2 0 3 0;", "#X connect 3 0 4 0;", "#X connect 4 0 1 0;",
               "#X obj 300 10 windower B;", "#X obj 300 40 r toB;", "#X connect 6 0 5 0;"};
    c.messages = {{0, "0", "kaiser 2"}, {0, "nan", "bang"}, {0, "toB", "hann"}, {0, "B", "resize 11"},
                  {0, "toB", "bang"}};
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    EXPECT_TRUE(is_window(r.arrays["A"], "kaiser", 3));
    ASSERT_EQ(r.arrays["B"].size(), 11u);
    EXPECT_TRUE(is_window(r.arrays["B"], "hann", 0));
}

TEST(Windower, CreationForms) {
    struct Form {
        std::string object;
        Contents a;  // A (6 elements) after creation: zeros unless filled
        std::vector<std::string> errors;
    };
    const std::vector<float> zeros(6, 0.0f);
    const std::vector<Form> forms = {
        {"windower", zeros, {}},
        {"windower A", zeros, {}},
        {"windower A hann", window("hann"), {}},
        {"windower A kaiser 4", window("kaiser", 4), {}},
        {"windower A kaiser 40", window("kaiser", 4.75f), {}},
        {"windower A kaiser x", window("kaiser", 3), {}},
        {"windower A hann 3", window("hann"), {"windower: hann: extra arguments ignored"}},
        {"windower A kaiser 4 9", window("kaiser", 4), {"windower: initalization: extra arguments ignored"}},
        {"windower A 5", zeros, {"windower: initalization: invalid arguments"}},
        {"windower A 5 6 7", zeros,
         {"windower: initalization: invalid arguments", "windower: initalization: extra arguments ignored"}},
        {"windower 5 hann", zeros, {"windower: set: invalid argument type", "windower: no array name set"}},
        {"windower B hann", zeros, {"windower: B: no such array"}},
        {"windower A nosuchshape", std::vector<float>(6, 1.0f), {}},  // the rectangle is the starting shape
        {"windower A set", zeros, {"windower: set: invalid argument type"}},
    };
    for (const auto &f : forms) {
        Case c;
        c.object = f.object;
        c.outlets = "";
        c.dsp = false;
        c.arrays = {{"A", 6, {}}};
        auto r = run(c);
        ASSERT_EQ(r.status, 0) << f.object;
        EXPECT_TRUE(holds(r.arrays["A"], f.a)) << f.object;
        std::vector<std::string> errors;
        for (auto &e : f.errors) errors.push_back("error: " + e);
        EXPECT_EQ(r.errors, errors) << f.object;
    }
}

// A one-element array makes M zero, where every formula divides by it: each shape writes 1.
TEST(Windower, OneElementArraysGetOne) {
    Case c;
    c.object = "t b";
    c.outlets = "";
    c.dsp = false;
    for (size_t k = 0; k < selections.size(); ++k) {
        c.arrays.push_back({"A" + std::to_string(k), 1, {5.0f}});
        c.extra.push_back("#X obj 10 10 windower A" + std::to_string(k) + ";");
        c.extra.push_back("#X obj 100 10 r w" + std::to_string(k) + ";");
        c.extra.push_back("#X connect " + std::to_string(3 + 2 * k) + " 0 " + std::to_string(2 + 2 * k) + " 0;");
        c.messages.push_back({0, "w" + std::to_string(k), selections[k].arguments});
    }
    auto r = run(c);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    for (size_t k = 0; k < selections.size(); ++k)
        EXPECT_TRUE(same_bits(r.arrays["A" + std::to_string(k)], {1.0f})) << selections[k].arguments;
}

// ---------------------------------------------------------------------------------------------
// Round trips in [block~ 1024 4]: the host frames the input and overlap-adds the output, so the
// pair gives back the input after the host's delay, weighted by the overlap-add sum of the
// products of the analysis and synthesis windows.

namespace {

struct RoundTrip {
    std::string forward, inverse;  // the pair, each naming the window array W
    bool rotation;                 // pafft~ rotated by the frame's first sample index, paifft~ back
};

// Input sample u enters frame f (hop H, every context block) at place u - f H + D, where D =
// N - 64 is the host's delay through the overlapped context (its frames end with a parent block);
// output sample t of frame f is t - f H. So output t = sum over frames of w[t - f H]^2 x[t - D].
std::vector<double> overlap_added(const std::vector<float> &x, const std::vector<float> &w, int hop, size_t length) {
    const int n = static_cast<int>(w.size()), delay = n - 64;
    std::vector<double> y(length, 0.0);
    for (size_t t = 0; t < length; ++t) {
        const long u = static_cast<long>(t) - delay;
        if (u < 0 || u >= static_cast<long>(x.size())) continue;
        double weight = 0;
        for (long start = static_cast<long>(t) / hop * hop; start > static_cast<long>(t) - n && start >= 0; start -= hop)
            weight += static_cast<double>(w[static_cast<size_t>(t - start)]) * w[static_cast<size_t>(t - start)];
        y[t] = weight * x[static_cast<size_t>(u)];
    }
    return y;
}

// The window W comes from [windower W hann], which fills it at creation; [tabplay~ W] plays it
// back from the first tick, so `window` is what the pair read.
std::vector<float> run_round_trip(const RoundTrip &trip, const std::vector<float> &input, int ticks,
                                  std::vector<std::string> &errors, std::vector<float> &window) {
    Scratch s;
    vlt::write_floats(s.file("in"), input);
    std::vector<float> ramp(input.size());
    for (size_t u = 0; u < ramp.size(); ++u) ramp[u] = static_cast<float>(u);
    vlt::write_floats(s.file("ramp"), ramp);
    std::ostringstream patch;
    patch << "#N canvas 0 0 800 600 12;\n"
          << "#X obj 10 10 loadbang;\n"                                      // 0
          << "#X msg 10 40 \\; pd dsp 1;\n"                                  // 1
          << "#X obj 200 10 delay " << (ticks + 0.5) * 64 * 1000 / 44100.0 << ";\n"  // 2
          << "#X msg 200 40 \\; pd quit;\n"                                  // 3
          << "#X obj 10 100 vltest_source~ " << s.file("in") << ";\n"       // 4
          << "#X obj 200 100 vltest_source~ " << s.file("ramp") << ";\n"    // 5
          << "#X obj 10 200 vltest_sink~ " << s.file("out") << ";\n"        // 6
          << "#N canvas 0 0 450 300 inner 0;\n"
          << "#X obj 10 10 inlet~;\n"                                        //   0
          << "#X obj 200 10 inlet~;\n"                                       //   1
          << "#X obj 300 10 block~ 1024 4;\n"                                //   2
          << "#X obj 10 40 " << trip.forward << ";\n"                        //   3
          << "#X obj 10 70 " << trip.inverse << ";\n"                        //   4
          << "#X obj 10 100 outlet~;\n"                                      //   5
          << "#X obj 200 40 *~ -1;\n"                                        //   6
          << "#X connect 0 0 3 0;\n#X connect 3 0 4 0;\n#X connect 3 1 4 1;\n#X connect 4 0 5 0;\n"
          << (trip.rotation ? "#X connect 1 0 3 1;\n#X connect 1 0 6 0;\n#X connect 6 0 4 2;\n" : "")
          << "#X restore 10 150 pd inner;\n"                                 // 7
          << "#X obj 400 10 array define W 1024;\n"                         // 8
          << "#X obj 400 40 windower W hann;\n"                              // 9
          << "#X obj 400 70 tabplay~ W;\n"                                  // 10
          << "#X obj 400 100 vltest_sink~ " << s.file("window") << ";\n"   // 11
          << "#X connect 0 0 1 0;\n#X connect 0 0 2 0;\n#X connect 2 0 3 0;\n"
          << "#X connect 0 0 10 0;\n#X connect 10 0 11 0;\n"
          << "#X connect 4 0 7 0;\n#X connect 5 0 7 1;\n#X connect 7 0 6 0;\n";
    auto r = vlt::run_patch(patch.str());
    EXPECT_EQ(r.status, 0) << r.patch;
    errors = r.errors;
    window = vlt::read_floats(s.file("window"));
    window.resize(1024);
    return vlt::read_floats(s.file("out"));
}

}  // namespace

TEST(RoundTrip, PairsInOverlappedBlocksGiveBackTheInputTimesTheOverlapAddedWindows) {
    const int n = 1024, hop = 256, ticks = 400;
    Noise noise(61);
    auto input = noise.block(20000);
    input[3000] = 40.0f;  // an impulse among the noise
    for (const RoundTrip &trip : std::vector<RoundTrip>{{"pafft~ W", "paifft~ W", false},
                                                        {"pafft~ W", "paifft~ W", true},
                                                        {"winfft~ W", "winifft~ W", false}}) {
        std::vector<std::string> errors;
        std::vector<float> w;
        const auto output = run_round_trip(trip, input, ticks, errors, w);
        EXPECT_TRUE(errors.empty()) << vlt::listed(errors);
        ASSERT_TRUE(is_window(w, "hann", 0));
        ASSERT_EQ(output.size(), static_cast<size_t>(ticks * 64)) << trip.forward;
        const auto expected = overlap_added(input, w, hop, output.size());
        double worst = 0;
        for (size_t t = 0; t < output.size(); ++t) worst = std::max(worst, std::fabs(output[t] - expected[t]));
        // Float accuracy: the window products and the two transforms of a frame, a few float steps
        // of the input's scale (40) each.
        EXPECT_LT(worst, 8 * 0x1p-24 * 40) << trip.forward << " rotation " << trip.rotation;
        // The output really is the delayed input: the impulse comes back where it should.
        EXPECT_GT(std::fabs(output[3000 + n - 64]), 40.0f) << trip.forward;
    }
}
