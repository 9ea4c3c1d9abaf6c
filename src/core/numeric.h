// Numeric, complex, sorting and real-FFT packing routines shared by every vorlane class.
// Perform routines expand them inline; the same definitions are exported under C names so
// that outside callers get bit-identical results.
#pragma once

#include <cstdint>
#include <cstring>
#include <cfloat>
#include <math.h>

#include "exported.h"

// Defined once here, expanded inline by the classes, and exported for outside callers.
#define VORLANE_ROUTINE extern "C" VORLANE_EXPORTED __attribute__((used)) inline

// Two floats, real part first; passed and returned by value.
struct ComplexValue {
    float real;
    float imag;
};

namespace vl {
namespace numeric_detail {

// Plain Horner evaluation, c[0] + x (c[1] + x (c[2] + ...)), in float.
inline float horner(const float *c, int degree, float x) {
    float result = c[degree];
    for (int j = degree - 1; j >= 0; --j) result = result * x + c[j];
    return result;
}

// BesselI0 below 15: I0(x) ~= N(z) / D(225 - z) with z = x^2, both in Horner form. The best
// rationals of this shape have complex zeros, which linear factors (Polynomial) cannot carry;
// with real factors only the error stays near 1e-5. All coefficients are positive, so the
// float evaluation does not cancel. N[0] equals D(225) as evaluated in float, so I0(0) is
// exactly 1.
inline constexpr float kI0SmallNum[14] = {
    0x1.1ec3cp+1f,    0x1.1ae942p-1f,  0x1.0f6fb2p-5f,  0x1.c1838ep-11f, 0x1.959ccap-17f,
    0x1.c454fep-24f,  0x1.50b7ep-31f,  0x1.5fd262p-39f, 0x1.0a7434p-47f, 0x1.29eee2p-56f,
    0x1.edd134p-66f,  0x1.2ac76cp-75f, 0x1.f328a6p-86f, 0x1.f3b1e4p-97f,
};
inline constexpr float kI0SmallDen[5] = {
    0x1p+0f, 0x1.f3d908p-9f, 0x1.a3ca2cp-18f, 0x1.6cdc9ep-28f, 0x1.1ab2b4p-39f,
};

// BesselI0 from 15 up: sqrt(a) e^-a I0(a) ~= PP(t) / QQ(t), t = 1 - 15/a in [0, 1), in the
// product form of Polynomial. A (1, 2) rational is already accurate to 8e-9, and every extra
// factor would only add rounding, so the remaining slots hold 2^25: 2^25 + t rounds back to
// 2^25 and multiplying by it is exact. QQ(1) is about 1, so expf(a) * PP(t) overflows only
// where expf itself does.
inline constexpr float kI0LargeNum[5] = {
    0x1.82f0dp+3f, 0x1p+25f, 0x1p+25f, 0x1p+25f, 0x1.f342bcp-81f,
};
inline constexpr float kI0LargeDen[6] = {
    0x1.712624p+3f, 0x1.926174p+7f, 0x1p+25f, 0x1p+25f, 0x1p+25f, 0x1.9db2c2p-87f,
};

} // namespace numeric_detail
} // namespace vl

// ---------------------------------------------------------------------------------------------
// Math library wrappers

VORLANE_ROUTINE float Absolute(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= 0x7FFFFFFFu;
    std::memcpy(&x, &bits, sizeof bits);
    return x;
}

VORLANE_ROUTINE float Power(float base, float exponent) { return powf(base, exponent); }
VORLANE_ROUTINE float Cosine(float x) { return cosf(x); }
VORLANE_ROUTINE float Sine(float x) { return sinf(x); }
VORLANE_ROUTINE float ArcCosine(float x) { return acosf(x); }
VORLANE_ROUTINE float HyperbolicCosine(float x) { return coshf(x); }
VORLANE_ROUTINE float ArcHyperbolicCosine(float x) { return acoshf(x); }
VORLANE_ROUTINE float ArcTangent(float x) { return atanf(x); }
VORLANE_ROUTINE float ArcTangent2(float y, float x) { return atan2f(y, x); }
VORLANE_ROUTINE float SquareRoot(float x) { return sqrtf(x); }
VORLANE_ROUTINE float Modulo(float a, float b) { return fmodf(a, b); }

// sin(pi x) / (pi x); 0 gives 0/0, callers wanting the limit test for 0 themselves.
VORLANE_ROUTINE float NormalizedSinc(float x) {
    const double p = (double)x * 3.141592653589793;
    const float s = sinf((float)p);
    return (float)((double)s / p);
}

// ---------------------------------------------------------------------------------------------
// NaN and infinity scrubbing. Finite values (denormals too) are returned as they came.

VORLANE_ROUTINE float FixNan(float x) { return x != x ? 0.0f : x; }

VORLANE_ROUTINE float FixInf(float x) {
    if (Absolute(x) == INFINITY) return x > 0 ? FLT_MAX : -FLT_MAX;
    return x;
}

VORLANE_ROUTINE float FixNanInf(float x) { return FixInf(FixNan(x)); }

// ---------------------------------------------------------------------------------------------
// Angle units; all but TurnToDeg go through double, which decides the last bit.

VORLANE_ROUTINE float DegToRad(float x) { return (float)((double)x * 0.017453292519943295); }
VORLANE_ROUTINE float DegToTurn(float x) { return (float)((double)x * 0.002777777777777778); }
VORLANE_ROUTINE float RadToDeg(float x) { return (float)((double)x * 57.29577951308232); }
VORLANE_ROUTINE float RadToTurn(float x) { return (float)((double)x * 0.15915494309189535); }
VORLANE_ROUTINE float TurnToRad(float x) { return (float)((double)x * 6.283185307179586); }
VORLANE_ROUTINE float TurnToDeg(float x) { return x * 360.0f; }

// ---------------------------------------------------------------------------------------------
// Complex arithmetic, single precision unless noted

VORLANE_ROUTINE ComplexValue Complex(float real, float imag) { return ComplexValue{real, imag}; }

VORLANE_ROUTINE ComplexValue ComplexAdd(ComplexValue a, ComplexValue b) {
    return ComplexValue{a.real + b.real, a.imag + b.imag};
}

VORLANE_ROUTINE ComplexValue ComplexSubtract(ComplexValue a, ComplexValue b) {
    return ComplexValue{a.real - b.real, a.imag - b.imag};
}

VORLANE_ROUTINE ComplexValue ComplexMultiply(ComplexValue a, ComplexValue b) {
    return ComplexValue{a.real * b.real - a.imag * b.imag, a.imag * b.real + a.real * b.imag};
}

VORLANE_ROUTINE ComplexValue RealComplexMultiply(float x, ComplexValue a) {
    return ComplexValue{x * a.real, x * a.imag};
}

// Scaled division: divide through by the larger divisor component so nothing overflows early.
// A zero divisor gives r = 0/0 and so NaN in both parts.
VORLANE_ROUTINE ComplexValue ComplexDivide(ComplexValue a, ComplexValue b) {
    if (Absolute(b.real) >= Absolute(b.imag)) {
        const float r = b.imag / b.real;
        const float d = b.real + r * b.imag;
        return ComplexValue{(a.real + r * a.imag) / d, (a.imag - r * a.real) / d};
    }
    const float r = b.real / b.imag;
    const float d = b.imag + r * b.real;
    return ComplexValue{(r * a.real + a.imag) / d, (r * a.imag - a.real) / d};
}

// Principal root: real part never negative, imaginary part with the sign of y, where a
// negative zero y counts as non-negative. Ratio and its square in float, the rest in double.
VORLANE_ROUTINE ComplexValue ComplexSquareRoot(ComplexValue z) {
    const float x = z.real, y = z.imag;
    if (x == 0 && y == 0) return ComplexValue{0.0f, 0.0f};
    const float ax = Absolute(x), ay = Absolute(y);
    float w;
    if (ax >= ay) {
        const float r = y / x;
        const float r2 = r * r;
        w = (float)(sqrt((double)ax) * sqrt(0.5 * (1.0 + sqrt(1.0 + (double)r2))));
    } else {
        const float r = ax / ay;
        const float r2 = r * r;
        w = (float)(sqrt((double)ay) * sqrt(0.5 * ((double)r + sqrt(1.0 + (double)r2))));
    }
    if (x >= 0) return ComplexValue{w, (float)((double)y / (2.0 * (double)w))};
    const float v = y >= 0 ? w : -w;
    return ComplexValue{(float)((double)y / (2.0 * (double)v)), v};
}

// Modulus scaled by the larger component, so components near FLT_MAX do not overflow.
VORLANE_ROUTINE float ComplexAbsolute(ComplexValue z) {
    const float x = z.real, y = z.imag;
    if (x == 0) return Absolute(y);
    if (y == 0) return Absolute(x);
    if (Absolute(x) > Absolute(y)) {
        const float t = y / x;
        const float t2 = t * t;
        return (float)((double)Absolute(x) * sqrt(1.0 + (double)t2));
    }
    const float t = x / y;
    const float t2 = t * t;
    return (float)((double)Absolute(y) * sqrt(1.0 + (double)t2));
}

// ---------------------------------------------------------------------------------------------
// Small helpers

VORLANE_ROUTINE int64_t StringMatch(const char *a, const char *b) { return std::strcmp(a, b) == 0 ? 1 : 0; }

// Every comparison with NaN is false: a NaN x comes back, a NaN bound is ignored.
VORLANE_ROUTINE float Clip(float x, float low, float high) {
    if (x < low) return low;
    if (high < x) return high;
    return x;
}
VORLANE_ROUTINE float ClipMin(float x, float minimum) { return minimum > x ? minimum : x; }
VORLANE_ROUTINE float ClipMax(float x, float maximum) { return maximum < x ? maximum : x; }

// Half away from zero through a 32-bit integer. Where the sum falls outside the int32 range,
// x (|x| >= 2^31) is already an integer and is returned as it is, infinities included; NaN
// also comes back unchanged. This keeps every input clear of an out-of-range conversion.
VORLANE_ROUTINE float Round(float x) {
    // x - 0.5 is x + (-0.5): choosing the addend rather than the operation keeps the loop free
    // of a branch on the sign.
    const double half = x >= 0 ? 0.5 : -0.5;
    const double d = (double)x + half;
    // Written without branches so that block loops vectorize: only in-range values reach the
    // conversion, and the others (already whole, or NaN) come back as they are.
    const bool in_range = d > -2147483649.0 && d < 2147483648.0;
    const float rounded = (float)(int32_t)(in_range ? d : 0.0);
    return in_range ? rounded : x;
}

// Product form: table[degree] * (table[degree-1] + x) * ... * (table[0] + x), in float.
VORLANE_ROUTINE float Polynomial(const float *table, int64_t degree, float x) {
    float result = table[degree];
    for (int64_t j = degree - 1; j >= 0; --j) result = result * (table[j] + x);
    return result;
}

VORLANE_ROUTINE float BesselI0(float x) {
    using namespace vl::numeric_detail;
    const float a = Absolute(x);
    if (a < 15.0f) {
        const float z = x * x;
        return horner(kI0SmallNum, 13, z) / horner(kI0SmallDen, 4, 225.0f - z);
    }
    const float t = (float)(1.0 - 15.0 / (double)a);
    return expf(a) * Polynomial(kI0LargeNum, 4, t) / (Polynomial(kI0LargeDen, 5, t) * sqrtf(a));
}

VORLANE_ROUTINE float AToDb(float x) { return (float)(20.0 * log10((double)x)); }
VORLANE_ROUTINE float DbToA(float x) { return (float)pow(10.0, (double)x / 20.0); }

// Into [-pi, pi] through a float fmodf; the float roundings of the shifted value are part of
// the result (0 gives -8.742278e-08).
VORLANE_ROUTINE float WrapPosNegPi(float x) {
    const double pi = 3.141592653589793;
    const float period = 0x1.921fb6p+2f;  // 6.2831855, 2 pi rounded to float
    if (x > 0) {
        const float u = (float)((double)x + pi);
        return (float)((double)fmodf(u, period) - pi);
    }
    const float u = (float)((double)x - pi);
    return (float)((double)fmodf(u, period) + pi);
}

// Element i moves to (i + shift) mod n. The shift is reduced with one remainder, so a shift
// near the int64 limits costs nothing; scratch holds n floats and does not overlap array.
VORLANE_ROUTINE void RotateArray(float *array, float *scratch, int64_t shift, int64_t n) {
    if (n <= 0) return;
    int64_t s = shift % n;
    if (s < 0) s += n;
    if (s == 0) return;
    std::memcpy(scratch + s, array, (size_t)(n - s) * sizeof(float));
    std::memcpy(scratch, array + (n - s), (size_t)s * sizeof(float));
    std::memcpy(array, scratch, (size_t)n * sizeof(float));
}

// Ascending and stable; stops after a pass without swaps. A NaN never compares greater, so a
// comparison never moves it.
VORLANE_ROUTINE void BubbleSort(float *values, int64_t n) {
    if (n < 2) return;
    for (int64_t limit = n - 1; limit >= 1; --limit) {
        bool swapped = false;
        for (int64_t j = 0; j < limit; ++j) {
            if (values[j] > values[j + 1]) {
                const float t = values[j];
                values[j] = values[j + 1];
                values[j + 1] = t;
                swapped = true;
            }
        }
        if (!swapped) break;
    }
}

// Sorts values[low] .. values[high - 1]. First element as pivot; elements <= pivot stay left,
// greater ones and NaNs are swapped to the right end. The two parts are disjoint, so sorting
// the shorter one by recursion and the longer one in the loop gives the same array as any
// other order, with the stack bounded by log2 of the length.
VORLANE_ROUTINE void QuickSort(float *values, int64_t low, int64_t high) {
    while (low + 1 < high) {
        const float pivot = values[low];
        int64_t i = low + 1, j = high;
        while (i < j) {
            if (values[i] <= pivot) {
                ++i;
            } else {
                --j;
                const float t = values[i];
                values[i] = values[j];
                values[j] = t;
            }
        }
        values[low] = values[i - 1];
        values[i - 1] = pivot;
        if (i - 1 - low < high - i) {
            QuickSort(values, low, i - 1);
            low = i;
        } else {
            QuickSort(values, i, high);
            high = i - 1;
        }
    }
}

VORLANE_ROUTINE float Lerp(float a, float b, float t) { return a + (b - a) * t; }

VORLANE_ROUTINE float Reciprocal(float x) { return 1.0f / x; }

// ---------------------------------------------------------------------------------------------
// Host real-FFT layout: buffer[0..h] are the real parts of bins 0..h, buffer[n-k] is minus
// the imaginary part of bin k (1 <= k < h). Neither routine touches imag[0], imag[h] or any
// entry above h of the blocks; negation is a sign flip, so +0 and -0 swap.

namespace vl {
// The imaginary half of the unpacking, for a caller whose real parts stay where the transform
// left them: imag[k] = -buffer[n - k] for 1 <= k < h.
inline void unpack_imaginary_parts(const float *buffer, float *imag, int64_t n, int64_t h) {
    for (int64_t k = h - 1; k >= 1; --k) imag[k] = -buffer[n - k];
}
}  // namespace vl

VORLANE_ROUTINE void MayerRealFFTUnpack(const float *buffer, float *real, float *imag, int64_t n) {
    const int64_t h = (int64_t)((double)n * 0.5);
    if (h < 1) return;
    std::memcpy(real, buffer, (size_t)(h + 1) * sizeof(float));
    vl::unpack_imaginary_parts(buffer, imag, n, h);
}

VORLANE_ROUTINE void MayerRealIFFTPack(float *buffer, const float *real, const float *imag, int64_t n) {
    const int64_t h = (int64_t)((double)n * 0.5);
    if (h < 1) return;
    std::memcpy(buffer, real, (size_t)(h + 1) * sizeof(float));
    for (int64_t k = h - 1; k >= 1; --k) buffer[n - k] = -imag[k];
}
