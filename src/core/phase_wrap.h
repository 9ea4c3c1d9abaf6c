// The phase wrap of the phase-vocoder classes, with the same bits as WrapPosNegPi for every
// float but without the math library's fmodf, whose remainder loop costs more than everything
// else in those classes' per-bin arithmetic.
#pragma once

#include <math.h>

#include "numeric.h"

namespace vl {

// fmodf(u, 6.2831855f) for |u| below 2^24, and whatever fmodf gives elsewhere (NaN among them).
// u - trunc(u / period) * period is exact in double: the product (a whole number below 2^22 times
// the float period) and the difference (a multiple of the period's last place, 2^-21, below 2^25)
// fit in 53 bits. The quotient never rounds across a whole number: u is a multiple of 2^-21 too,
// so it lies on a multiple of the period or at least 2^-21 from one, and the division's rounding
// (below 2^-31 for a quotient below 2^22) cannot close that gap. Only the sign of a zero
// remainder may differ from fmodf, which the wrap below cannot show: it then adds or subtracts pi.
inline float phase_remainder(float u) {
    const double period = 0x1.921fb6p+2;  // 6.2831855, the float nearest 2 pi
    if (!(Absolute(u) < 16777216.0f)) return fmodf(u, static_cast<float>(period));
    const double x = u;
    return static_cast<float>(x - trunc(x / period) * period);
}

// WrapPosNegPi, step for step, with the remainder above.
inline float wrap_phase(float x) {
    const double pi = 3.141592653589793;
    if (x > 0) return static_cast<float>(static_cast<double>(phase_remainder(static_cast<float>(static_cast<double>(x) + pi))) - pi);
    return static_cast<float>(static_cast<double>(phase_remainder(static_cast<float>(static_cast<double>(x) - pi))) + pi);
}

}  // namespace vl
