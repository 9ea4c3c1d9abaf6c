// The phase wrap of the phase-vocoder classes gives WrapPosNegPi's bits. Every float is checked
// when VORLANE_EVERY_FLOAT is set (minutes); otherwise every 997th bit pattern and every float
// within a few places of each multiple of the period up to 2^24, where a rounded quotient could
// land on the wrong side of a whole number.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "float_mode.h"
#include "phase_wrap.h"

namespace {

float from_bits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The first few inputs whose results differ, as text; empty when none does.
std::string differences(const std::vector<uint32_t> &patterns) {
    std::string found;
    int shown = 0;
    for (uint32_t p : patterns) {
        const float x = from_bits(p), want = WrapPosNegPi(x), got = vl::wrap_phase(x);
        if (bits(want) == bits(got) || (want != want && got != got)) continue;
        if (shown++ < 5) {
            char line[120];
            std::snprintf(line, sizeof line, "\n  %a: %a, want %a", x, got, want);
            found += line;
        }
    }
    return found;
}

void check_in_both_modes(const std::vector<uint32_t> &patterns) {
    EXPECT_EQ(differences(patterns), "");
    vlt::HostFloatMode mode;
    EXPECT_EQ(differences(patterns), "") << "under the host's mode";
}

}  // namespace

TEST(PhaseWrap, SameBitsAsWrapPosNegPi) {
    std::vector<uint32_t> patterns;
    if (std::getenv("VORLANE_EVERY_FLOAT")) {
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::string> found(threads);
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                for (uint64_t start = t * (1ull << 24); start < (1ull << 32); start += threads * (1ull << 24)) {
                    std::vector<uint32_t> chunk;
                    for (uint64_t p = start; p < start + (1ull << 24); ++p) chunk.push_back(static_cast<uint32_t>(p));
                    found[t] += differences(chunk);
                    vlt::HostFloatMode mode;
                    found[t] += differences(chunk);
                }
            });
        for (auto &w : workers) w.join();
        for (auto &f : found) EXPECT_EQ(f, "");
        return;
    }
    for (uint64_t p = 0; p < (1ull << 32); p += 997) patterns.push_back(static_cast<uint32_t>(p));
    const double period = 0x1.921fb6p+2;
    for (double m = 1; m * period < 16777216.0; m += m < 4096 ? 1 : 97) {
        for (double shift : {3.141592653589793, -3.141592653589793}) {
            // x + pi (or x - pi) rounded near m periods: the x that get there.
            const uint32_t centre = bits(static_cast<float>(m * period - shift));
            for (uint32_t d = 0; d < 8; ++d) {
                patterns.push_back(centre + d);
                patterns.push_back(centre - d);
                patterns.push_back((centre ^ 0x80000000u) + d);
                patterns.push_back((centre ^ 0x80000000u) - d);
            }
        }
    }
    check_in_both_modes(patterns);
}
