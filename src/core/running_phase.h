// freqtocar~'s running phase: each bin's phase advanced by what its frequency implies, and
// wrapped into [-pi, pi] once its magnitude passes the bound. Left to grow, a float phase keeps
// ever fewer fractional bits (a thousandth of a radian at 8192), until the block-to-block advance
// is lost and a long-running sine turns to noise. Below the bound nothing changes.
//
// `advance_running_phase` is the step of one bin. `running_phase_block` takes a whole block four
// bins at a time with the same steps, so that the class's loop is left with only the sine and
// cosine: the comparisons and the wrap become selections and the double division of the wrap's
// remainder runs on vectors. Built for each processor variant like the per-sample kernels, with
// the same bits as the step on every input, in either floating-point mode
// (tests/unit/running_phase_test.cpp).
//
// Plain C++ with the compilers' vector extensions, nothing of the host.
#pragma once

#include <cstddef>
#include <cstring>

#include "phase_wrap.h"
#include "sample_kernels.h"

namespace vl {

inline constexpr float phase_bound = 1024.0f;

// What the advance of a block needs: the bin spacing as the phase-vocoder steps form it.
struct AdvanceSteps {
    float n;      // the block size N
    float rate;   // R = S / V, in float
    double w;     // ((V R) / N) / 2 pi
    static AdvanceSteps of(float n, float sample_rate, float overlap) {
        const float rate = sample_rate / overlap;
        return {n, rate, static_cast<double>((overlap * rate) / n) / 6.283185307179586};
    }
    // The advance of bin k at `frequency`: (f - (k / N) R) / w, the difference in float and the
    // quotient in double, rounded to float.
    float advance(float k, float frequency) const {
        const float difference = frequency - (k / n) * rate;
        return static_cast<float>(difference / w);
    }
};

inline float advance_running_phase(const AdvanceSteps &s, float k, float frequency, float running) {
    const float phase = s.advance(k, frequency) + running;
    return Absolute(phase) > phase_bound ? wrap_phase(phase) : phase;
}

namespace running_phase_detail {

using lanes::f4;
using lanes::i4;
using lanes::u4;
using kernels::d4;
namespace four = kernels::four;

[[gnu::always_inline]] inline f4 splat4(float f) { return f4{f, f, f, f}; }
[[gnu::always_inline]] inline f4 absolute4(f4 x) { return (f4)((u4)x & 0x7FFFFFFFu); }
[[gnu::always_inline]] inline f4 select4(u4 m, f4 yes, f4 no) { return (f4)(((u4)yes & m) | ((u4)no & ~m)); }

// Bins k0 ... k0 + 3: phase[i] advanced by frequency[i]. False, with nothing stored, where a
// lane past the bound needs the math library's remainder (an infinity: every finite phase that
// reaches the wrap is below 2^24).
[[gnu::always_inline]] inline bool four_bins(const AdvanceSteps &s, float k0, const float *frequency, float *phase) {
    f4 f, h;
    std::memcpy(&f, frequency, sizeof f);
    std::memcpy(&h, phase, sizeof h);
    const f4 k = {k0, k0 + 1, k0 + 2, k0 + 3};
    const f4 difference = f - (k / splat4(s.n)) * splat4(s.rate);
    const f4 x = __builtin_convertvector(__builtin_convertvector(difference, d4) / four::splat(s.w), f4) + h;
    const u4 wrap = (u4)(absolute4(x) > splat4(phase_bound));
    if (!lanes::any_lane(wrap)) {
        std::memcpy(phase, &x, sizeof x);
        return true;
    }
    // wrap_phase in every lane, kept where the bound is passed: u = x + pi or x - pi in float,
    // its remainder by the period with the quotient truncated by conversion to int32 (below 2^22
    // in magnitude, so exact), then the pi taken back.
    const d4 pi = four::splat(3.141592653589793), period = four::splat(0x1.921fb6p+2);
    const u4 positive = (u4)(x > splat4(0.0f));
    const d4 xd = __builtin_convertvector(x, d4);
    const f4 u = __builtin_convertvector(four::select(positive, xd + pi, xd - pi), f4);
    const u4 in_range = (u4)(absolute4(u) < splat4(16777216.0f));
    if (lanes::any_lane(wrap & ~in_range))
        return false;
    const d4 ud = __builtin_convertvector(select4(in_range, u, splat4(0.0f)), d4);
    const i4 whole = __builtin_convertvector(ud / period, i4);
    const f4 r = __builtin_convertvector(ud - __builtin_convertvector(whole, d4) * period, f4);
    const d4 rd = __builtin_convertvector(r, d4);
    const f4 wrapped = __builtin_convertvector(four::select(positive, rd - pi, rd + pi), f4);
    const f4 result = select4(wrap, wrapped, x);
    std::memcpy(phase, &result, sizeof result);
    return true;
}

[[gnu::always_inline]] inline void block(const AdvanceSteps &s, const float *frequency, float *phase, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        if (four_bins(s, static_cast<float>(i), frequency + i, phase + i)) continue;
        for (size_t j = i; j < i + 4; ++j) phase[j] = advance_running_phase(s, static_cast<float>(j), frequency[j], phase[j]);
    }
    for (; i < n; ++i) phase[i] = advance_running_phase(s, static_cast<float>(i), frequency[i], phase[i]);
}

}  // namespace running_phase_detail

using RunningPhaseRoutine = void (*)(const AdvanceSteps &, const float *, float *, size_t);

// The builds of the block step.
using RunningPhaseVariants = ProcessorVariants<running_phase_detail::block>;

}  // namespace vl
