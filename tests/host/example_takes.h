// Recording what an example plays, and the measurements its claims are checked with: band levels
// from averaged spectra, energy centroids in time, and WAV files written and read back.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace vlt::takes {

constexpr double rate = 44100;

// A mono 32-bit float WAV file, which [soundfiler] reads as it is.
inline void write_wav(const std::string &path, const std::vector<float> &samples) {
    auto u32 = [](std::ofstream &o, uint32_t v) { o.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](std::ofstream &o, uint16_t v) { o.write(reinterpret_cast<const char *>(&v), 2); };
    uint32_t bytes = static_cast<uint32_t>(4 * samples.size());
    std::ofstream o(path, std::ios::binary);
    o.write("RIFF", 4), u32(o, 36 + bytes), o.write("WAVEfmt ", 8), u32(o, 16);
    u16(o, 3), u16(o, 1), u32(o, static_cast<uint32_t>(rate)), u32(o, 4 * static_cast<uint32_t>(rate));
    u16(o, 4), u16(o, 32), o.write("data", 4), u32(o, bytes);
    o.write(reinterpret_cast<const char *>(samples.data()), bytes);
}

// The samples of a 16-bit or 32-bit float WAV file ([soundfiler] "write -bytes 4"), found by its chunks.
inline std::vector<float> read_wav(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) return samples;
    uint16_t bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t length;
        std::memcpy(&length, bytes.data() + at + 4, 4);
        std::string id = bytes.substr(at, 4);
        if (id == "fmt " && length >= 16) std::memcpy(&bits, bytes.data() + at + 22, 2);
        if (id == "data" && bits == 32) {
            samples.resize(std::min<size_t>(length, bytes.size() - at - 8) / 4);
            std::memcpy(samples.data(), bytes.data() + at + 8, 4 * samples.size());
        }
        if (id == "data" && bits == 16)
            for (size_t i = 0; i + 1 < length && at + 9 + i < bytes.size(); i += 2) {
                int16_t v;
                std::memcpy(&v, bytes.data() + at + 8 + i, 2);
                samples.push_back(v / 32768.0f);
            }
        at += 8 + length + (length & 1);
    }
    return samples;
}

// What an example sent to its [s~ P-in] and [s~ P-out] over `seconds` with DSP on, from the
// moment it was opened and sent the messages `setup` ("; "-separated). `extra` adds lines to the
// runner (objects from number 15 on, their connections), `header` lines before its first object.
struct Take {
    std::vector<float> in, out;
    vlt::Result result;
};

inline Take record(const std::string &example, const std::string &prefix, std::string setup, double seconds,
                   const std::string &extra = "", const std::string &header = "") {
    char pattern[] = "/tmp/vlt-take-XXXXXX";
    std::string dir = mkdtemp(pattern);
    for (size_t at = 0; (at = setup.find(';', at)) != std::string::npos; at += 2) setup.insert(at, "\\");
    long samples = std::lround(seconds * rate);
    std::ostringstream runner;
    runner << "#N canvas 0 0 600 400 12;\n" << header
           << "#X obj 10 10 loadbang;\n"
              "#X obj 10 40 t b b b;\n"
              "#X msg 200 40 \\; pd open " << example << " " << vlt::build_dir() << "/examples \\; " << setup
           << " \\; pd dsp 1;\n"
              "#X obj 10 100 r~ " << prefix << "-in;\n"
              "#X obj 10 130 tabwrite~ take-in;\n"
              "#X obj 200 100 r~ " << prefix << "-out;\n"
              "#X obj 200 130 tabwrite~ take-out;\n"
              "#X obj 400 100 table take-in " << samples << ";\n"
              "#X obj 400 130 table take-out " << samples << ";\n"
              "#X obj 10 160 delay " << seconds * 1000 << ";\n"
              "#X obj 10 190 t b b b;\n"
              "#X msg 10 220 \\; pd quit;\n"
              "#X msg 100 220 write -bytes 4 " << dir << "/out.wav take-out;\n"
              "#X msg 300 220 write -bytes 4 " << dir << "/in.wav take-in;\n"
              "#X obj 100 260 soundfiler;\n"
           << extra
           << "#X connect 0 0 1 0;\n#X connect 1 2 2 0;\n#X connect 1 1 4 0;\n#X connect 1 1 6 0;\n"
              "#X connect 3 0 4 0;\n#X connect 5 0 6 0;\n#X connect 1 0 9 0;\n#X connect 9 0 10 0;\n"
              "#X connect 10 2 13 0;\n#X connect 10 1 12 0;\n#X connect 10 0 11 0;\n#X connect 12 0 14 0;\n"
              "#X connect 13 0 14 0;\n";
    Take take;
    take.result = vlt::run_patch(runner.str(), true, 60);
    take.in = read_wav(dir + "/in.wav");
    take.out = read_wav(dir + "/out.wav");
    if (!std::getenv("VLT_KEEP")) std::system(("rm -rf '" + dir + "'").c_str());
    return take;
}

// In-place radix-2 transform; `inverse` without the 1/n.
inline void fft(std::vector<std::complex<double>> &a, bool inverse = false) {
    size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        double angle = 2 * M_PI / static_cast<double>(len) * (inverse ? 1 : -1);
        std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v, a[i + k + len / 2] = u - v;
            }
        }
    }
}

// The mean power spectrum of x[from, from + count) in Hann-windowed frames of n points, half
// overlapping: bins 0 … n/2.
inline std::vector<double> power_spectrum(const std::vector<float> &x, size_t from, size_t count, size_t n) {
    std::vector<double> power(n / 2 + 1, 0.0);
    int frames = 0;
    for (size_t start = from; start + n <= from + count && start + n <= x.size(); start += n / 2, ++frames) {
        std::vector<std::complex<double>> a(n);
        for (size_t i = 0; i < n; ++i) a[i] = x[start + i] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n));
        fft(a);
        for (size_t k = 0; k <= n / 2; ++k) power[k] += std::norm(a[k]);
    }
    for (auto &p : power) p /= std::max(frames, 1);
    return power;
}

// The level in dB of the bins from lo to hi Hz of a power spectrum of n points.
inline double band_db(const std::vector<double> &power, size_t n, double lo, double hi) {
    double sum = 0;
    for (size_t k = 0; k < power.size(); ++k)
        if (k * rate / n >= lo && k * rate / n <= hi) sum += power[k];
    return 10 * std::log10(sum + 1e-300);
}

// The time (in samples) at the centre of the energy that x has between lo and hi Hz: the band cut
// out of one transform of the whole signal, brought back, and its squared samples averaged.
inline double band_centroid(const std::vector<float> &x, double lo, double hi) {
    size_t n = 1;
    while (n < x.size()) n <<= 1;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < x.size(); ++i) a[i] = x[i];
    fft(a);
    for (size_t k = 0; k < n; ++k) {
        double f = std::min(k, n - k) * rate / n;
        if (f < lo || f > hi) a[k] = 0;
    }
    fft(a, true);
    double weight = 0, moment = 0;
    for (size_t i = 0; i < n; ++i) weight += std::norm(a[i]), moment += std::norm(a[i]) * i;
    return moment / weight;
}

inline std::vector<float> gaussian_noise(double rms, double seconds, unsigned seed) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal(0, rms);
    std::vector<float> x(static_cast<size_t>(seconds * rate));
    for (auto &v : x) v = static_cast<float>(normal(generator));
    return x;
}

}  // namespace vlt::takes
