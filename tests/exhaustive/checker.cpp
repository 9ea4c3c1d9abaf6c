// The exhaustive checker (scripts/exhaustive): every block routine of the one-input per-sample
// classes, and of rounder~ and trunc~ at every digit setting, over all 2^32 float bit patterns,
// against a plain per-sample evaluation of each class's documented formula written here on its
// own. Each processor variant of a routine is run on its own, into separate memory and in place,
// with denormals flushed as the host flushes them and once with that mode cleared; every output
// bit must match. Blocks of many lengths, so the end of a block is checked as well as its body.
//
// vorlane_exhaustive [--threads N] [--only REGEX]
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "float_mode.h"
#include "precision.h"
#include "sample_kernels.h"

namespace {

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float from_bits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// ---------------------------------------------------------------------------------------------
// The documented formulas, sample by sample.

float largest_for_infinity(float v) {
    if (v == INFINITY) return FLT_MAX;
    if (v == -INFINITY) return -FLT_MAX;
    return v;
}

float amptodb(float x) { return largest_for_infinity(static_cast<float>(20.0 * std::log10(static_cast<double>(x)))); }
float dbtoamp(float x) { return largest_for_infinity(static_cast<float>(std::pow(10.0, static_cast<double>(x) / 20.0))); }
float degtorad(float x) { return static_cast<float>(static_cast<double>(x) * 0.017453292519943295); }
float degtoturn(float x) { return static_cast<float>(static_cast<double>(x) * 0.002777777777777778); }
float radtodeg(float x) { return static_cast<float>(static_cast<double>(x) * 57.29577951308232); }
float radtoturn(float x) { return static_cast<float>(static_cast<double>(x) * 0.15915494309189535); }
float turntorad(float x) { return static_cast<float>(static_cast<double>(x) * 6.283185307179586); }
float turntodeg(float x) { return x * 360.0f; }
float recip(float x) {
    const float r = 1.0f / x;
    return std::isnan(r) ? 0.0f : largest_for_infinity(r);
}
float neg(float x) { return from_bits(bits(x) ^ 0x80000000u); }
float bitsafe(float x) { return std::isnan(x) ? 0.0f : largest_for_infinity(x); }
float piwrap(float x) {
    const double pi = 3.141592653589793;
    const float two_pi = 6.2831855f;
    if (x > 0) return static_cast<float>(static_cast<double>(std::fmod(static_cast<float>(x + pi), two_pi)) - pi);
    return static_cast<float>(static_cast<double>(std::fmod(static_cast<float>(x - pi), two_pi)) + pi);
}
float softclip(float x) {
    if (x < -1) return -1.0f;
    if (x > 1) return 1.0f;
    const double a = static_cast<double>(x) * 3 * 0.5;
    const float c = x * (x * x);
    return static_cast<float>(a - static_cast<double>(c) * 0.5);
}
float logical_not(float x) { return x == 0 ? 1.0f : 0.0f; }
float ctltosig(float x) { return (x + x) - 1.0f; }
float sigtoctl(float x) { return (x + 1.0f) * 0.5f; }

// Through a 32-bit integer; where that is out of range (or x is NaN) the value comes back as it
// is, the library's choice for values already whole.
float round_half_away(float x) {
    const double sum = x >= 0 ? static_cast<double>(x) + 0.5 : static_cast<double>(x) - 0.5;
    if (!(sum > -2147483649.0 && sum < 2147483648.0)) return x;
    return static_cast<float>(static_cast<int32_t>(sum));
}
float truncate_toward_zero(float x) {
    if (!(static_cast<double>(x) > -2147483649.0 && static_cast<double>(x) < 2147483648.0)) return x;
    return static_cast<float>(static_cast<int32_t>(x));
}

// The factors of a digit setting 1 ... 7: 10 multiplied by 10 in float while a counter from 1
// stays below the setting, and its reciprocal in float.
struct Factors {
    float multiplier, reciprocal;
};
Factors factors_for(int digits) {
    float multiplier = 10;
    for (int counter = 1; counter < digits; ++counter) multiplier *= 10;
    return {multiplier, 1 / multiplier};
}

// rounder~ and trunc~ at a digit setting: 0 whole numbers, 8 unchanged, else scaled, made whole
// and multiplied by the reciprocal; a sample whose scaled value is infinite is kept.
template <float (*Whole)(float)> float quantized(float x, int digits) {
    if (digits == 0) return Whole(x);
    if (digits == 8) return x;
    const Factors f = factors_for(digits);
    const float scaled = x * f.multiplier;
    if (std::fabs(scaled) == INFINITY) return x;
    return Whole(scaled) * f.reciprocal;
}

// ---------------------------------------------------------------------------------------------
// What is checked: one routine at one setting, in each of its processor variants.

using Block = std::function<void(const float *, float *, size_t)>;

struct Variant {
    std::string name;
    Block run;
    bool runs_here;
};

struct Job {
    std::string label;
    std::function<float(float)> reference;
    std::vector<Variant> variants;
};

template <class K> std::vector<Variant> variants_of(K kernel) {
    typename vl::KernelVariants<K>::Variant list[4];
    const int count = vl::KernelVariants<K>::count(list);
    std::vector<Variant> out;
    for (int i = 0; i < count; ++i) {
        auto run = list[i].run;
        out.push_back({list[i].name, [run, kernel](const float *in, float *o, size_t n) { run(kernel, in, o, n); },
                       list[i].runs_here});
    }
    return out;
}

std::vector<Job> all_jobs() {
    namespace k = vl::kernels;
    std::vector<Job> jobs = {
        {"amptodb~", amptodb, variants_of(k::AmpToDb{})},     {"dbtoamp~", dbtoamp, variants_of(k::DbToAmp{})},
        {"degtorad~", degtorad, variants_of(k::DegToRad{})},  {"degtoturn~", degtoturn, variants_of(k::DegToTurn{})},
        {"radtodeg~", radtodeg, variants_of(k::RadToDeg{})},  {"radtoturn~", radtoturn, variants_of(k::RadToTurn{})},
        {"turntodeg~", turntodeg, variants_of(k::TurnToDeg{})}, {"turntorad~", turntorad, variants_of(k::TurnToRad{})},
        {"recip~", recip, variants_of(k::Recip{})},           {"neg~", neg, variants_of(k::Neg{})},
        {"piwrap~", piwrap, variants_of(k::Piwrap{})},        {"bitsafe~", bitsafe, variants_of(k::Bitsafe{})},
        {"softclip~", softclip, variants_of(k::Softclip{})},  {"!~", logical_not, variants_of(k::Not{})},
        {"ctltosig~", ctltosig, variants_of(k::CtlToSig{})},  {"sigtoctl~", sigtoctl, variants_of(k::SigToCtl{})},
    };
    // The class's own rule turns a setting into its factors; the reference above has its own.
    for (int digits = 0; digits <= 8; ++digits) {
        vl::Precision p{};
        p.set(static_cast<float>(digits));
        const std::string setting = " " + std::to_string(digits);
        auto round_reference = [digits](float x) { return quantized<round_half_away>(x, digits); };
        auto trunc_reference = [digits](float x) { return quantized<truncate_toward_zero>(x, digits); };
        auto quantizer = [&](auto whole_kernel, auto decimals_kernel) {
            if (p.digits == 0) return variants_of(whole_kernel);
            if (p.digits == 8)  // the classes copy the block as it is
                return std::vector<Variant>{{"copy", [](const float *in, float *o, size_t n) {
                                                 std::memmove(o, in, n * sizeof(float));
                                             }, true}};
            decimals_kernel.multiplier = p.multiplier;
            decimals_kernel.reciprocal = p.reciprocal;
            return variants_of(decimals_kernel);
        };
        jobs.push_back({"rounder~" + setting, round_reference,
                        quantizer(k::WholeNumbers<k::half_away>{}, k::Decimals<k::half_away>{})});
        jobs.push_back({"trunc~" + setting, trunc_reference,
                        quantizer(k::WholeNumbers<k::toward_zero>{}, k::Decimals<k::toward_zero>{})});
    }
    return jobs;
}

// ---------------------------------------------------------------------------------------------
// Running.

constexpr uint64_t patterns = uint64_t(1) << 32;
constexpr size_t chunk = size_t(1) << 16;
// Lengths the routines are called with, in turn: whole eight-sample steps and ragged ends.
constexpr size_t lengths[] = {64, 5, 128, 1, 11, 256, 3, 8, 63, 2048, 7, 512, 17, 4, 1024, 9};

struct Outcome {
    std::atomic<uint64_t> mismatches{0};
    std::mutex lock;
    std::vector<std::string> examples;
};

// Runs `block` over `in` in calls of the lengths above.
void run_in_pieces(const Block &block, const float *in, float *out, size_t n) {
    size_t i = 0;
    for (size_t k = 0; i < n; ++k) {
        const size_t len = std::min(lengths[k % (sizeof lengths / sizeof *lengths)], n - i);
        block(in + i, out + i, len);
        i += len;
    }
}

void check_chunk(const Job &job, std::vector<Outcome> &outcomes, uint64_t first, std::vector<float> &input,
                 std::vector<float> &expected, std::vector<float> &output) {
    for (size_t i = 0; i < chunk; ++i) input[i] = from_bits(static_cast<uint32_t>(first + i));
    for (int flush = 1; flush >= 0; --flush) {
        vlt::DenormalMode mode(flush);
        for (size_t i = 0; i < chunk; ++i) expected[i] = job.reference(input[i]);
        for (size_t v = 0; v < job.variants.size(); ++v) {
            if (!job.variants[v].runs_here) continue;
            for (int in_place = 0; in_place < 2; ++in_place) {
                if (in_place) {
                    output = input;
                    run_in_pieces(job.variants[v].run, output.data(), output.data(), chunk);
                } else {
                    run_in_pieces(job.variants[v].run, input.data(), output.data(), chunk);
                }
                Outcome &o = outcomes[(v * 2 + in_place) * 2 + flush];
                uint64_t wrong = 0;
                for (size_t i = 0; i < chunk; ++i) {
                    if (bits(output[i]) == bits(expected[i])) continue;
                    if (wrong++ < 3) {
                        std::lock_guard<std::mutex> g(o.lock);
                        if (o.examples.size() < 5) {
                            char text[160];
                            std::snprintf(text, sizeof text, "input 0x%08X: expected 0x%08X, got 0x%08X",
                                          bits(input[i]), bits(expected[i]), bits(output[i]));
                            o.examples.push_back(text);
                        }
                    }
                }
                o.mismatches += wrong;
            }
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    unsigned threads = 6;
    std::string only = ".*";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc) threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else if (a == "--only" && i + 1 < argc) only = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--threads N] [--only REGEX]\n", argv[0]);
            return 2;
        }
    }
    std::vector<Job> jobs;
    const std::regex pattern(only);
    for (auto &job : all_jobs())
        if (std::regex_search(job.label, pattern)) jobs.push_back(job);
    if (jobs.empty()) {
        std::fprintf(stderr, "no routine matches %s\n", only.c_str());
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("kernel variant the classes choose on this processor: %s\n", vl::chosen_kernel_variant());
    std::printf("%zu routines and settings, %u threads, all %llu patterns each\n", jobs.size(), threads,
                static_cast<unsigned long long>(patterns));

    // One outcome per variant, placement and mode.
    std::vector<std::vector<Outcome>> outcomes(jobs.size());
    for (size_t j = 0; j < jobs.size(); ++j) outcomes[j] = std::vector<Outcome>(jobs[j].variants.size() * 4);

    const uint64_t chunks_per_job = patterns / chunk;
    std::vector<std::atomic<uint64_t>> chunks_done(jobs.size());
    uint64_t total_mismatches = 0, total_runs = 0;
    std::mutex print_lock;
    // One line per routine as soon as all its patterns are checked, with the first mismatches.
    auto report = [&](size_t j) {
        std::lock_guard<std::mutex> g(print_lock);
        std::string line = jobs[j].label + ":";
        for (size_t v = 0; v < jobs[j].variants.size(); ++v) {
            const Variant &variant = jobs[j].variants[v];
            if (!variant.runs_here) {
                line += " " + variant.name + " not run (this processor lacks it);";
                continue;
            }
            uint64_t wrong = 0;
            for (int k = 0; k < 4; ++k) wrong += outcomes[j][v * 4 + k].mismatches;
            total_mismatches += wrong;
            total_runs += 4;
            line += " " + variant.name + " " + std::to_string(wrong) + " mismatches;";
        }
        std::printf("%s\n", line.c_str());
        for (size_t v = 0; v < jobs[j].variants.size(); ++v)
            for (int k = 0; k < 4; ++k) {
                const Outcome &o = outcomes[j][v * 4 + k];
                if (!o.mismatches) continue;
                std::printf("  %s, %s, denormals %s: %llu mismatches\n", jobs[j].variants[v].name.c_str(),
                            (k / 2) % 2 ? "in place" : "separate memory", k % 2 ? "flushed" : "kept",
                            static_cast<unsigned long long>(o.mismatches.load()));
                for (auto &e : o.examples) std::printf("    %s\n", e.c_str());
            }
        std::fflush(stdout);
    };
    std::atomic<uint64_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            std::vector<float> input(chunk), expected(chunk), output(chunk);
            for (;;) {
                const uint64_t work = next++;
                if (work >= chunks_per_job * jobs.size()) return;
                const size_t j = static_cast<size_t>(work / chunks_per_job);
                check_chunk(jobs[j], outcomes[j], (work % chunks_per_job) * chunk, input, expected, output);
                if (++chunks_done[j] == chunks_per_job) report(j);
            }
        });
    }
    for (auto &t : pool) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("%llu runs of %llu patterns (variant x placement x denormal mode), %llu mismatches, %.1f s\n",
                static_cast<unsigned long long>(total_runs), static_cast<unsigned long long>(patterns),
                static_cast<unsigned long long>(total_mismatches), seconds);
    return total_mismatches ? 1 : 0;
}
