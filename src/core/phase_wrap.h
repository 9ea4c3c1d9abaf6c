// The phase wrap of the phase-vocoder classes, with the same bits as WrapPosNegPi for every
// float but without the math library's fmodf, whose remainder loop costs more than everything
// else in those classes' per-bin arithmetic.
#pragma once

#include <math.h>

#include "numeric.h"

namespace vl {

// fmodf(u, 6.2831855f) for |u| below 2^24, and NaN or whatever fmodf gives elsewhere. The
// quotient's whole part q (below 2^22) times the float period is exact in double, and so is
// u - q * period (a multiple of the period's last place below 2^25), so the remainder is exact
// once a quotient that rounded across a whole number is put right. Only the sign of a zero
// remainder may differ from fmodf, which the wrap below cannot show: it adds or subtracts pi.
inline float phase_remainder(float u) {
    const double period = 0x1.921fb6p+2;  // 6.2831855, the float nearest 2 pi
    if (!(Absolute(u) < 16777216.0f)) return fmodf(u, static_cast<float>(period));
    const double x = u;
    double r = x - trunc(x / period) * period;
    if (x >= 0) {
        if (r < 0) r += period;
        else if (r >= period) r -= period;
    } else {
        if (r > 0) r -= period;
        else if (r <= -period) r += period;
    }
    return static_cast<float>(r);
}

// WrapPosNegPi, step for step, with the remainder above.
inline float wrap_phase(float x) {
    const double pi = 3.141592653589793;
    if (x > 0) return static_cast<float>(static_cast<double>(phase_remainder(static_cast<float>(static_cast<double>(x) + pi))) - pi);
    return static_cast<float>(static_cast<double>(phase_remainder(static_cast<float>(static_cast<double>(x) - pi))) + pi);
}

}  // namespace vl
