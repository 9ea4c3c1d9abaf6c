// Unit tests of the shared numeric routines (numeric.h). Results that the routines fix to the
// bit are compared as bits; expectations come from hand-derived values, from the stated
// float/double steps evaluated here, or from an independent long double reference.
#include "numeric.h"

#include <gtest/gtest.h>
#include "float_mode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Copies the object bytes, so -0 and +0 give different results and a NaN keeps its sign and
// payload. A pointer cast would break the aliasing rules. Bits(1.0f) is 0x3F800000.
uint32_t Bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The inverse of Bits. It builds inputs that a plain literal cannot express, such as a NaN with a
// chosen payload.
float FromBits(uint32_t b) {
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Lets a test pin a double constant to the last bit, without relying on how a decimal literal or a
// division rounds.
double DoubleFromBits(uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Keeps a value from being folded at compile time, so the arithmetic on it runs under the
// MXCSR mode of the test.
float Opaque(float x) {
    // The compiler may not assume what a volatile read returns, so it has to emit the arithmetic
    // or call that uses the result.
    volatile float v = x;
    return v;
}

// Failure text with both forms: %a shows the value exactly, while the bit pattern separates NaNs
// that %a may print alike. The fixed buffer is ample for any float, and snprintf would truncate
// rather than overrun it.
std::string Hex(float x) {
    char s[64];
    std::snprintf(s, sizeof s, "%a (0x%08X)", (double)x, Bits(x));
    return s;
}

::testing::AssertionResult SameBits(float expected, float actual) {
    // Stricter than == in one way and looser in another: 0 and -0 differ, but a NaN matches a NaN
    // with the same bits. Tables can therefore list kNan as an expected result when the input NaN
    // must come back unchanged.
    if (Bits(expected) == Bits(actual)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << Hex(expected) << ", got " << Hex(actual);
}

::testing::AssertionResult SameBits(const std::vector<float> &expected, const std::vector<float> &actual) {
    // The loop below indexes both vectors by the size of the first, so unequal lengths have to be
    // ruled out before it.
    if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "size differs";
    // Stops at the first difference. Indexing keeps the failing position available for the
    // message.
    for (size_t i = 0; i < expected.size(); ++i)
        if (Bits(expected[i]) != Bits(actual[i]))
            return ::testing::AssertionFailure()
                   << "index " << i << ": expected " << Hex(expected[i]) << ", got " << Hex(actual[i]);
    return ::testing::AssertionSuccess();
}

using vlt::HostFloatMode;

const float kInf = std::numeric_limits<float>::infinity();
// The payload makes this NaN recognisable, so a bit comparison can tell a NaN passed through from
// one newly made by arithmetic.
const float kNan = FromBits(0x7FC00123);      // quiet NaN with a payload
const float kNegNan = FromBits(0xFFC00456);   // negative quiet NaN with a payload
const float kDenorm = FromBits(0x00000001);   // smallest denormal
// Fraction bit 22 alone with the sign set, which is -2^-127, half the smallest normal float.
// Clearing the sign gives 0x00400000, the value expected from Absolute below.
const float kNegDenorm = FromBits(0x80400000);
// Slightly larger than pi itself (3.14159274 against 3.14159265). The wrapping test depends on
// this: float pi already lies just past the end of the interval.
const float kPiF = 3.14159265358979323846f;   // float nearest pi

// -----------------------------------------------------------------------------------------
// Scrubbing

TEST(Scrub, NanInfinityTable) {
    // One input and the result of each of the three functions. NaN of either sign becomes +0,
    // infinity becomes FLT_MAX with its sign kept, and a function that handles one kind has to
    // return the other kind bit for bit.
    struct Row { float in, fix_nan, fix_inf, fix_nan_inf; };
    const Row rows[] = {
        {kInf, kInf, FLT_MAX, FLT_MAX},
        {-kInf, -kInf, -FLT_MAX, -FLT_MAX},
        {kNan, 0.0f, kNan, 0.0f},
        {kNegNan, 0.0f, kNegNan, 0.0f},
        {kDenorm, kDenorm, kDenorm, kDenorm},
        {kNegDenorm, kNegDenorm, kNegDenorm, kNegDenorm},
        {-0.0f, -0.0f, -0.0f, -0.0f},
        {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX},
        {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX},
        {1.5f, 1.5f, 1.5f, 1.5f},
    };
    // Confirms that the replacement for infinity is the largest finite float, one bit step below
    // the pattern of infinity.
    ASSERT_EQ(Bits(FLT_MAX), 0x7F7FFFFFu);
    // Both the plain mode and the host's mode, where any arithmetic on a denormal flushes it.
    for (int host = 0; host < 2; ++host) {
        // The mode object exists only for the second pass and is destroyed at the end of that
        // pass. A null pointer stands for the plain mode.
        std::unique_ptr<HostFloatMode> mode(host ? new HostFloatMode : nullptr);
        if (host) {
            // Guards the second pass. If denormals were not flushed here, the loop would just
            // repeat the plain mode and prove nothing about functions that use arithmetic where a
            // bit test is needed.
            ASSERT_EQ(Bits(Opaque(kDenorm) * Opaque(1.0f)), 0u) << "FTZ/DAZ not active";
        }
        // With flushing active, the denormal rows fail if a function passes its input through an
        // addition or multiplication, since the result would be zero instead of the same bits.
        for (const Row &r : rows) {
            const float x = Opaque(r.in);
            SCOPED_TRACE(Hex(r.in) + (host ? " host mode" : " plain mode"));
            EXPECT_TRUE(SameBits(r.fix_nan, FixNan(x)));
            EXPECT_TRUE(SameBits(r.fix_inf, FixInf(x)));
            EXPECT_TRUE(SameBits(r.fix_nan_inf, FixNanInf(x)));
        }
    }
}

// -----------------------------------------------------------------------------------------
// Math library wrappers

TEST(MathWrappers, EdgesAndArgumentOrder) {
    // Computed in double and rounded once, which gives the float nearest to each angle.
    const float half_pi = (float)(M_PI / 2), pi = (float)M_PI;
    // The results are computed while the table is built; the loop afterwards only compares them.
    struct Row { const char *what; float got, expected; };
    // Rows where the argument order or the domain matters. Power(-8, 1/3) is NaN because a
    // negative base with a non-integer exponent has no real power, although the cube root is -2.
    // Modulo takes the sign of its first argument: -5.5 = -2 * 2 - 1.5, so the result is -1.5, and
    // the sign of the divisor has no effect.
    const Row rows[] = {
        {"Absolute(-0)", Absolute(Opaque(-0.0f)), 0.0f},
        {"Absolute(-inf)", Absolute(Opaque(-kInf)), kInf},
        {"Absolute(-denormal)", Absolute(Opaque(kNegDenorm)), FromBits(0x00400000)},
        {"Power(2, 10)", Power(Opaque(2.0f), 10.0f), 1024.0f},
        {"Power(-8, 1/3)", Power(Opaque(-8.0f), 1.0f / 3.0f), kNan},
        {"Cosine(0)", Cosine(Opaque(0.0f)), 1.0f},
        {"Sine(-0)", Sine(Opaque(-0.0f)), -0.0f},
        {"ArcCosine(-1)", ArcCosine(Opaque(-1.0f)), pi},
        {"ArcCosine(2)", ArcCosine(Opaque(2.0f)), kNan},
        {"HyperbolicCosine(0)", HyperbolicCosine(Opaque(0.0f)), 1.0f},
        {"ArcHyperbolicCosine(1)", ArcHyperbolicCosine(Opaque(1.0f)), 0.0f},
        {"ArcHyperbolicCosine(0.5)", ArcHyperbolicCosine(Opaque(0.5f)), kNan},
        {"ArcTangent(inf)", ArcTangent(Opaque(kInf)), half_pi},
        {"ArcTangent2(1, 0): ordinate first", ArcTangent2(Opaque(1.0f), 0.0f), half_pi},
        {"ArcTangent2(0, -1)", ArcTangent2(Opaque(0.0f), -1.0f), pi},
        {"SquareRoot(4)", SquareRoot(Opaque(4.0f)), 2.0f},
        {"SquareRoot(-1)", SquareRoot(Opaque(-1.0f)), kNan},
        {"Modulo(5.5, 2)", Modulo(Opaque(5.5f), 2.0f), 1.5f},
        {"Modulo(-5.5, 2): sign of a", Modulo(Opaque(-5.5f), 2.0f), -1.5f},
        {"Modulo(5.5, -2)", Modulo(Opaque(5.5f), -2.0f), 1.5f},
        {"Modulo(1, 0)", Modulo(Opaque(1.0f), 0.0f), kNan},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // A NaN produced by a domain error has no agreed sign or payload, so here any NaN will do.
        // Other rows are compared by bits.
        if (std::isnan(r.expected))
            EXPECT_TRUE(std::isnan(r.got)) << Hex(r.got);
        else
            EXPECT_TRUE(SameBits(r.expected, r.got));
    }
    // Absolute has to clear the sign bit and nothing else: 0xFFC00456 becomes 0x7FC00456. A
    // version that compares with zero and negates would leave this NaN negative, since the
    // comparison is false.
    EXPECT_TRUE(SameBits(FromBits(0x7FC00456), Absolute(Opaque(kNegNan))));  // payload kept
}

// Fixes the mixed precision of sin(pi x) / (pi x): the product and the quotient are in double, the
// sine in float. Changing any one of these steps can move the last bits of the result.
TEST(MathWrappers, NormalizedSinc) {
    // sinc(1/2) = 2/pi, to the float.
    EXPECT_TRUE(SameBits(0.63661975f, NormalizedSinc(Opaque(0.5f))));
    // The function is even: both the sine and the divisor change sign, and the signs cancel in the
    // quotient.
    EXPECT_TRUE(SameBits(0.63661975f, NormalizedSinc(Opaque(-0.5f))));
    // At zero the quotient is 0 / 0. The limit 1 is not substituted, so a caller that needs it has
    // to handle zero itself.
    EXPECT_TRUE(std::isnan(NormalizedSinc(Opaque(0.0f))));
    // p in double, sinf of p rounded to float, the quotient by the double p.
    for (float x : {0.15625f, 1.0f, 2.5f, -3.75f, 100.25f}) {
        const double p = (double)x * 3.141592653589793;
        // The narrowing inside sinf shows at whole numbers. For x = 1, p rounds to 3.14159274,
        // whose sine is about -8.74e-8, so the result is about -2.8e-8 and not 0.
        const float expected = (float)((double)sinf((float)p) / p);
        EXPECT_TRUE(SameBits(expected, NormalizedSinc(Opaque(x)))) << "x = " << x;
    }
    // At 0.15625 an all-float evaluation gives another result, so the step above matters.
    const float pf = 0.15625f * kPiF;
    // Checks the choice of input: if both evaluations agreed at 0.15625, the comparison above
    // could not detect a switch to all-float arithmetic.
    EXPECT_NE(Bits(sinf(pf) / pf), Bits(NormalizedSinc(Opaque(0.15625f))));
}

// -----------------------------------------------------------------------------------------
// Angle units

TEST(AngleUnits, DoubleProductRoundedOnce) {
    // The functions are held by pointer so that one loop can apply the same checks to each
    // conversion. The expected value is recomputed from the constant, not taken from a stored
    // result.
    struct Row { const char *name; float (*fn)(float); uint64_t constant_bits; float telling_input; };
    // The constants by the bit patterns of the correctly rounded doubles. Each row's telling
    // input is one where the float product with the float constant rounds differently.
    const Row rows[] = {
        {"DegToRad", DegToRad, 0x3F91DF46A2529D39ull, 6.75f},
        {"DegToTurn", DegToTurn, 0x3F66C16C16C16C17ull, 16.25f},
        {"RadToDeg", RadToDeg, 0x404CA5DC1A63C1F8ull, 2.25f},
        {"RadToTurn", RadToTurn, 0x3FC45F306DC9C883ull, 0.75f},
        {"TurnToRad", TurnToRad, 0x401921FB54442D18ull, 1.25f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const double c = DoubleFromBits(r.constant_bits);
        const float t = r.telling_input;
        // Without this check a badly chosen input would let a float implementation pass unnoticed.
        EXPECT_NE(Bits(t * (float)c), Bits((float)((double)t * c))) << "input does not tell the precisions apart";
        // Adds the mirrored input, both zeros and both infinities, whose signs must survive. With
        // 3.0e37 only RadToDeg overflows: the double product of about 1.7e39 becomes infinity when
        // narrowed, and the expected expression does the same.
        for (float x : {t, -t, 0.0f, -0.0f, 1.0f, 1234.5678f, 3.0e37f, -kInf, kInf}) {
            EXPECT_TRUE(SameBits((float)((double)x * c), r.fn(Opaque(x)))) << "x = " << x;
        }
        EXPECT_TRUE(std::isnan(r.fn(Opaque(kNan))));
    }
    // Tested apart from the table because 360 is exact in float. The float product is then the
    // correctly rounded exact product, as the double route would give, so no telling input exists.
    EXPECT_TRUE(SameBits(180.0f, TurnToDeg(Opaque(0.5f))));
    EXPECT_TRUE(SameBits(-90.0f, TurnToDeg(Opaque(-0.25f))));
    // 1e37 * 360 = 3.6e39 is beyond FLT_MAX, about 3.4e38.
    EXPECT_TRUE(SameBits(kInf, TurnToDeg(Opaque(1.0e37f))));  // overflows in float
}

// -----------------------------------------------------------------------------------------
// Complex arithmetic

TEST(Complex, ElementaryOperations) {
    // Making the first operand opaque is enough to keep the operations below from being folded.
    const ComplexValue a = Complex(Opaque(1.0f), Opaque(2.0f)), b = Complex(3.0f, 4.0f);
    EXPECT_TRUE(SameBits(1.0f, a.real));
    EXPECT_TRUE(SameBits(2.0f, a.imag));
    struct Row { const char *what; ComplexValue got, expected; };
    // All values are small integers, so each product and sum is exact in float and the bit
    // comparison holds whatever the order of operations. Multiply: 1 * 3 - 2 * 4 = -5 and 1 * 4 +
    // 2 * 3 = 10. Multiplying by i turns (1, 2) a quarter turn to (-2, 1).
    const Row rows[] = {
        {"add", ComplexAdd(a, b), {4.0f, 6.0f}},
        {"subtract", ComplexSubtract(a, b), {-2.0f, -2.0f}},
        {"multiply", ComplexMultiply(a, b), {-5.0f, 10.0f}},
        {"multiply by i", ComplexMultiply(a, Complex(0.0f, 1.0f)), {-2.0f, 1.0f}},
        {"real times complex", RealComplexMultiply(Opaque(-2.0f), Complex(1.0f, -3.0f)), {-2.0f, 6.0f}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_TRUE(SameBits(r.expected.real, r.got.real));
        EXPECT_TRUE(SameBits(r.expected.imag, r.got.imag));
    }
}

// Division scaled by the ratio of the divisor's smaller part to its larger one. For (1, 2) / (3,
// 4): r = 3 / 4, d = 4 + 0.75 * 3 = 6.25, real part (1 * 0.75 + 2) / 6.25, imaginary part (2 *
// 0.75 - 1) / 6.25. The rows take both branches, and the last one would need |b|^2 = 2e60 without
// scaling.
TEST(Complex, DivideScaled) {
    struct Row { ComplexValue a, b, expected; };
    const Row rows[] = {
        // |b.real| < |b.imag|: r = 0.75, d = 6.25, (2.75 / 6.25, 0.5 / 6.25)
        {{1, 2}, {3, 4}, {0.44f, 0.08f}},
        // |b.real| >= |b.imag|: r = 0.75, d = 6.25, (2.5 / 6.25, 1.25 / 6.25)
        {{1, 2}, {4, 3}, {0.4f, 0.2f}},
        {{1, 1}, {0, 2}, {0.5f, -0.5f}},
        // Scaling keeps the intermediate values finite where |b|^2 would overflow.
        {{1e30f, 1e30f}, {1e30f, 1e30f}, {1.0f, 0.0f}},
    };
    for (const Row &r : rows) {
        const ComplexValue q = ComplexDivide(r.a, Complex(Opaque(r.b.real), Opaque(r.b.imag)));
        SCOPED_TRACE(std::to_string(r.b.real) + ", " + std::to_string(r.b.imag));
        EXPECT_TRUE(SameBits(r.expected.real, q.real));
        EXPECT_TRUE(SameBits(r.expected.imag, q.imag));
    }
    // With both parts of the divisor zero, the ratio is 0 / 0 whatever the signs, and the NaN
    // reaches both parts of the quotient. Division by zero thus gives NaN, not infinity.
    for (ComplexValue zero : {Complex(0.0f, 0.0f), Complex(-0.0f, 0.0f), Complex(0.0f, -0.0f)}) {
        const ComplexValue q = ComplexDivide(Complex(1.0f, 1.0f), Complex(Opaque(zero.real), zero.imag));
        EXPECT_TRUE(std::isnan(q.real));
        EXPECT_TRUE(std::isnan(q.imag));
        // Followed by FixNan, a division by zero yields +0.
        EXPECT_TRUE(SameBits(0.0f, FixNan(q.real)));
    }
}

TEST(Complex, SquareRootQuadrantsAndZeros) {
    struct Row { ComplexValue z, expected; };
    // Off the negative real axis the root has a non-negative real part and an imaginary part with
    // the sign of y. In the row (-4, -0) the root is still +2i, and the real part is -0, as -0 /
    // (2 * 2) gives. A zero input has to give +0 in both parts; dividing by twice a zero root
    // would give NaN.
    const Row rows[] = {
        {{3, 4}, {2, 1}},
        {{3, -4}, {2, -1}},
        {{-3, 4}, {1, 2}},
        {{-3, -4}, {1, -2}},
        {{0, 2}, {1, 1}},
        {{0, -2}, {1, -1}},
        {{-4, 0}, {0, 2}},
        {{-4, -0.0f}, {-0.0f, 2}},  // a negative zero imaginary part counts as non-negative
        {{4, -0.0f}, {2, -0.0f}},
        {{4, 0}, {2, 0}},
        {{0, 0}, {0, 0}},
        {{-0.0f, -0.0f}, {0, 0}},
    };
    for (const Row &r : rows) {
        const ComplexValue w = ComplexSquareRoot(Complex(Opaque(r.z.real), Opaque(r.z.imag)));
        SCOPED_TRACE(Hex(r.z.real) + ", " + Hex(r.z.imag));
        EXPECT_TRUE(SameBits(r.expected.real, w.real));
        EXPECT_TRUE(SameBits(r.expected.imag, w.imag));
    }
    // (3, 1): r and r^2 in float, the roots in double, w rounded once; a float-only evaluation
    // of the same formula differs in both parts.
    {
        // The expected steps for x = 3, y = 1: r = y / x, then w = sqrt(x) * sqrt((1 + sqrt(1 +
        // r^2)) / 2), about 1.7553. r and r^2 stay float on purpose, because their rounding is
        // part of the fixed result.
        const float r = 1.0f / 3.0f, r2 = r * r;
        const float w = (float)(sqrt(3.0) * sqrt(0.5 * (1.0 + sqrt(1.0 + (double)r2))));
        // y / (2w) is taken from w after its rounding to float, giving about 0.28485. Using the
        // unrounded double root here could change the last bit.
        const float imag = (float)(1.0 / (2.0 * (double)w));
        const ComplexValue got = ComplexSquareRoot(Complex(Opaque(3.0f), 1.0f));
        EXPECT_TRUE(SameBits(w, got.real));
        EXPECT_TRUE(SameBits(imag, got.imag));
        // The same formula all in float. The two checks below show that the input (3, 1) really
        // separates the two evaluations.
        const float wf = sqrtf(3.0f) * sqrtf(0.5f * (1.0f + sqrtf(1.0f + r2)));
        EXPECT_NE(Bits(wf), Bits(w));
        EXPECT_NE(Bits(1.0f / (2.0f * wf)), Bits(imag));
    }
    // The left half-plane off the axis: real part positive, imaginary part with y's sign, and
    // the square gives z back to float accuracy.
    for (ComplexValue z : {Complex(-4, -1), Complex(-4, 1), Complex(-1, -4), Complex(-1e-20f, 7e20f)}) {
        // The last input of this loop has |z|^2 of about 4.9e41, so a modulus formed from plain
        // float squares would overflow.
        const ComplexValue w = ComplexSquareRoot(Complex(Opaque(z.real), z.imag));
        EXPECT_GT(w.real, 0.0f);
        EXPECT_EQ(std::signbit(z.imag), std::signbit(w.imag));
        // A product of two floats is exact in double, so these squares add no error of their own
        // that matters against the tolerance.
        const double re = (double)w.real * w.real - (double)w.imag * w.imag, im = 2.0 * w.real * w.imag;
        // The tolerance is relative to |z|, not to each part. For (-1e-20, 7e20) the real part is
        // the difference of two squares near 3.5e20, so its error can far exceed 1e-20 even when
        // the root is good. 4e-7 is a little over three float epsilons.
        const double scale = std::hypot((double)z.real, (double)z.imag);
        EXPECT_NEAR(re, z.real, 4e-7 * scale);
        EXPECT_NEAR(im, z.imag, 4e-7 * scale);
    }
    // A NaN in either part has to spoil both results, including when the negative real part
    // selects the other branch.
    for (ComplexValue z : {Complex(kNan, 1), Complex(1, kNan), Complex(-1, kNan)}) {
        const ComplexValue w = ComplexSquareRoot(Complex(Opaque(z.real), z.imag));
        EXPECT_TRUE(std::isnan(w.real));
        EXPECT_TRUE(std::isnan(w.imag));
    }
}

TEST(Complex, AbsoluteScaled) {
    struct Row { ComplexValue z; float expected; };
    // The modulus is the larger part times sqrt(1 + t^2), with t the smaller part over the larger.
    // For (3, 4), t = 0.75 and 4 * 1.25 = 5 exactly. At (2e38, 2e38), t = 1 and the result 2.83e38
    // fits, though the squares would overflow; at 3e38 the result 4.24e38 does not fit. The zero
    // rows must avoid 0 / 0.
    const Row rows[] = {
        {{3, 4}, 5},
        {{-4, 3}, 5},
        {{0, -3}, 3},
        {{-3, 0}, 3},
        {{-0.0f, -0.0f}, 0},
        {{FLT_MAX, 1}, FLT_MAX},
        {{kInf, 1}, kInf},
        {{2.0e38f, 2.0e38f}, 2.828427e38f},  // no overflow on the way
        {{3.0e38f, 3.0e38f}, kInf},          // the modulus itself is beyond FLT_MAX
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(Hex(r.z.real) + ", " + Hex(r.z.imag));
        EXPECT_TRUE(SameBits(r.expected, ComplexAbsolute(Complex(Opaque(r.z.real), Opaque(r.z.imag)))));
    }
    // A zero in one part must not hide a NaN in the other, which matters if zeros are handled by
    // an early return.
    EXPECT_TRUE(std::isnan(ComplexAbsolute(Complex(Opaque(kNan), 0.0f))));
    EXPECT_TRUE(std::isnan(ComplexAbsolute(Complex(Opaque(0.0f), kNan))));
    EXPECT_TRUE(std::isnan(ComplexAbsolute(Complex(Opaque(kNan), 2.0f))));
    // (6, 1): t^2 in float, the root and the product in double.
    const float t = 1.0f / 6.0f, t2 = t * t;
    // sqrt(37), about 6.083, with one rounding at the end. t and t2 are float, as in the square
    // root test.
    const float expected = (float)(6.0 * sqrt(1.0 + (double)t2));
    EXPECT_TRUE(SameBits(expected, ComplexAbsolute(Complex(Opaque(6.0f), 1.0f))));
    // Swapping the parts and negating one gives the same bits, since the larger magnitude is
    // picked whatever its place or sign.
    EXPECT_TRUE(SameBits(expected, ComplexAbsolute(Complex(Opaque(1.0f), -6.0f))));
    EXPECT_NE(Bits(6.0f * sqrtf(1.0f + t2)), Bits(expected));
}

// -----------------------------------------------------------------------------------------
// Small helpers

TEST(Helpers, StringMatch) {
    // Returns 1 for equal strings, the opposite sense of strcmp, which returns 0.
    EXPECT_EQ(1, StringMatch("abc", "abc"));
    EXPECT_EQ(0, StringMatch("abc", "abd"));
    // A common prefix is not a match; the strings must also end together.
    EXPECT_EQ(0, StringMatch("abc", "ab"));
    EXPECT_EQ(1, StringMatch("", ""));
}

TEST(Helpers, ClipNanAndCrossedBounds) {
    struct Row { const char *what; float got, expected; };
    // The rows fix the order of the tests: x < low returns low first, then x > high returns high,
    // else x is returned. A NaN makes a comparison false, so a NaN bound is ignored and a NaN x
    // passes through. With low 2 and high 1, x = 0 gives 2, whereas min(max(x, low), high) would
    // give 1.
    const Row rows[] = {
        {"inside", Clip(Opaque(0.5f), 0, 1), 0.5f},
        {"below", Clip(Opaque(-2.0f), -1, 1), -1.0f},
        {"above", Clip(Opaque(2.0f), -1, 1), 1.0f},
        {"-0 against 0 is inside", Clip(Opaque(-0.0f), 0.0f, 1.0f), -0.0f},
        {"NaN x comes back", Clip(Opaque(kNan), 0, 1), kNan},
        {"NaN low ignored", Clip(Opaque(-5.0f), kNan, 1), -5.0f},
        {"NaN high ignored", Clip(Opaque(5.0f), 0, kNan), 5.0f},
        {"low above high: x below low gives low", Clip(Opaque(0.0f), 2, 1), 2.0f},
        {"low above high: x between them gives low", Clip(Opaque(1.5f), 2, 1), 2.0f},
        {"low above high: x above both gives high", Clip(Opaque(5.0f), 2, 1), 1.0f},
        {"ClipMin raises", ClipMin(Opaque(-3.0f), -1), -1.0f},
        {"ClipMin keeps", ClipMin(Opaque(3.0f), -1), 3.0f},
        {"ClipMin NaN x", ClipMin(Opaque(kNan), 0), kNan},
        {"ClipMin NaN bound", ClipMin(Opaque(-3.0f), kNan), -3.0f},
        {"ClipMax lowers", ClipMax(Opaque(3.0f), 1), 1.0f},
        {"ClipMax keeps", ClipMax(Opaque(-3.0f), 1), -3.0f},
        {"ClipMax NaN x", ClipMax(Opaque(kNan), 0), kNan},
        {"ClipMax NaN bound", ClipMax(Opaque(3.0f), kNan), 3.0f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_TRUE(SameBits(r.expected, r.got));
    }
}

// Adds 0.5 with the sign of x in double and truncates toward zero. 8388609 shows why double is
// needed: in float, 8388609.5 is a tie and rounds to the even 8388610, so an integer would change.
// Values outside the 32-bit range, infinities and NaN must bypass the integer conversion.
TEST(Helpers, RoundHalfAwayFromZero) {
    struct Row { float in, expected; };
    const Row rows[] = {
        {2.5f, 3},          {-2.5f, -3},        {-0.5f, -1},       {0.5f, 1},
        {1.4999999f, 1},    {-1.4999999f, -1},  {0.2f, 0},         {-0.2f, 0},   // truncation gives +0
        {0.49999997f, 0},   // the sum is exact in double; in float it would round up to 1
        {-0.49999997f, 0},
        {8388609.0f, 8388609.0f},
        {2147483520.0f, 2147483520.0f},    // largest float below 2^31
        {-2147483648.0f, -2147483648.0f},  // -2^31 still fits
        // Beyond the 32-bit range the float is already an integer and comes back unchanged.
        {2147483648.0f, 2147483648.0f},
        {-2147483904.0f, -2147483904.0f},
        {3.0e38f, 3.0e38f},
        {-kInf, -kInf},
        {kInf, kInf},
        {kNan, kNan},
    };
    for (const Row &r : rows) EXPECT_TRUE(SameBits(r.expected, Round(Opaque(r.in)))) << "x = " << Hex(r.in);
    // Confirms that the float sum for 0.49999997 does reach 1, so that row tells the two
    // precisions apart.
    EXPECT_EQ(Bits(0.49999997f + 0.5f), Bits(1.0f));
}

TEST(Helpers, PolynomialIsAProductOfLinearFactors) {
    // The second argument is the index of the last coefficient, not the count: 2 goes with three
    // entries. That last entry is the factor in front, and each lower one contributes (t[i] + x).
    const float t3[] = {1, 2, 3};
    EXPECT_TRUE(SameBits(18.0f, Polynomial(t3, 2, Opaque(1.0f))));  // 3 (2 + 1) (1 + 1); Horner gives 6
    // x = -1 cancels the factor (1 + x), so the whole product is zero.
    EXPECT_TRUE(SameBits(0.0f, Polynomial(t3, 2, Opaque(-1.0f))));
    EXPECT_TRUE(SameBits(3.0f * (2.0f + 0.5f) * (1.0f + 0.5f), Polynomial(t3, 2, Opaque(0.5f))));
    const float t1[] = {7.5f};
    // With index 0 there are no linear factors, so the single coefficient comes back and x has no
    // influence.
    EXPECT_TRUE(SameBits(7.5f, Polynomial(t1, 0, Opaque(100.0f))));
    const float t2[] = {-4, 0.5f};
    // 0.5 * (-4 + 1) = -1.5.
    EXPECT_TRUE(SameBits(-1.5f, Polynomial(t2, 1, Opaque(1.0f))));
}

TEST(Helpers, DecibelsAndAmplitude) {
    struct Row { const char *what; float got, expected; };
    // Neither direction clamps. Zero of either sign gives -infinity, which converts back to 0, and
    // 1000 dB means 10^50, which becomes infinity as a float. Code that needs a finite floor or
    // ceiling has to apply it itself.
    const Row rows[] = {
        {"AToDb(1)", AToDb(Opaque(1.0f)), 0.0f},
        {"AToDb(10)", AToDb(Opaque(10.0f)), 20.0f},
        {"AToDb(0)", AToDb(Opaque(0.0f)), -kInf},
        {"AToDb(-0)", AToDb(Opaque(-0.0f)), -kInf},
        {"AToDb(inf)", AToDb(Opaque(kInf)), kInf},
        {"AToDb(2), double log", AToDb(Opaque(2.0f)), (float)(20.0 * log10(2.0))},
        {"AToDb(FLT_MAX)", AToDb(Opaque(FLT_MAX)), (float)(20.0 * log10((double)FLT_MAX))},
        {"DbToA(0)", DbToA(Opaque(0.0f)), 1.0f},
        {"DbToA(20)", DbToA(Opaque(20.0f)), 10.0f},
        {"DbToA(-inf)", DbToA(Opaque(-kInf)), 0.0f},
        {"DbToA(1000), no clamping", DbToA(Opaque(1000.0f)), kInf},
        {"DbToA(-99), double pow", DbToA(Opaque(-99.0f)), (float)pow(10.0, -99.0 / 20.0)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_TRUE(SameBits(r.expected, r.got));
    }
    // The logarithm of a negative amplitude is NaN; the sign is not dropped first.
    EXPECT_TRUE(std::isnan(AToDb(Opaque(-1.0f))));
    EXPECT_TRUE(std::isnan(DbToA(Opaque(kNan))));
    // The two telling inputs above round differently in float.
    EXPECT_NE(Bits(20.0f * log10f(2.0f)), Bits((float)(20.0 * log10(2.0))));
    EXPECT_NE(Bits(powf(10.0f, -99.0f / 20.0f)), Bits((float)pow(10.0, -99.0 / 20.0)));
}

TEST(Helpers, WrapPosNegPi) {
    struct Row { float in, expected; };
    // Zero does not map to zero: the result -8.742278e-08 is pi minus float pi. Float pi lies just
    // past the end of the interval and wraps to the negative end, and its negative wraps to the
    // positive end.
    const Row rows[] = {
        {0.0f, -8.742278e-08f}, {1.0f, 0.9999998f},  {4.0f, -2.2831857f},
        {10.0f, -2.5663707f},   {7.0f, 0.7168148f},  {kPiF, -3.1415927f},
        {-kPiF, 3.1415927f},
    };
    for (const Row &r : rows) EXPECT_TRUE(SameBits(r.expected, WrapPosNegPi(Opaque(r.in)))) << "x = " << r.in;
    // The step 0.37 is not exact in float, so x drifts a little. That does no harm, because the
    // reference is computed from the same x.
    for (float x = -100.0f; x <= 100.0f; x += 0.37f) {
        const float w = WrapPosNegPi(Opaque(x));
        EXPECT_LE(std::fabs(w), kPiF) << "x = " << x;
        // Within float rounding of the exact wrap (|x| up to 100 costs a few ulps of x).
        const double exact = std::remainder((double)x, 2 * M_PI);
        // A result near one end may belong at the other end, which is the same angle. The
        // difference is then close to 2 pi, so the check takes the smaller of d and its distance
        // from 2 pi.
        const double d = std::fabs(w - exact);
        EXPECT_LT(std::min(d, std::fabs(d - 2 * M_PI)), 2e-5) << "x = " << x;
    }
    EXPECT_TRUE(std::isnan(WrapPosNegPi(Opaque(kNan))));
    // An infinite angle has no remainder, so the result is NaN rather than a bound.
    EXPECT_TRUE(std::isnan(WrapPosNegPi(Opaque(kInf))));
}

TEST(Helpers, LerpAndReciprocal) {
    struct Row { const char *what; float got, expected; };
    // Lerp is a + t * (b - a): 2 + 0.25 * 2 = 2.5. Callers cannot rely on reaching b exactly at t
    // = 1 when a and b differ greatly in size. Reciprocal keeps the sign of a zero or infinite
    // input.
    const Row rows[] = {
        {"Lerp(2, 4, 0.25)", Lerp(Opaque(2.0f), 4.0f, 0.25f), 2.5f},
        {"Lerp(-1, 1, 0.5)", Lerp(Opaque(-1.0f), 1.0f, 0.5f), 0.0f},
        // b - a rounds to -1, so t = 1 lands on 0, not on b: the stated order of operations.
        {"Lerp(1, 1e-8, 1)", Lerp(Opaque(1.0f), 1e-8f, 1.0f), 0.0f},
        {"Reciprocal(4)", Reciprocal(Opaque(4.0f)), 0.25f},
        {"Reciprocal(0)", Reciprocal(Opaque(0.0f)), kInf},
        {"Reciprocal(-0)", Reciprocal(Opaque(-0.0f)), -kInf},
        {"Reciprocal(-inf)", Reciprocal(Opaque(-kInf)), -0.0f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_TRUE(SameBits(r.expected, r.got));
    }
    EXPECT_TRUE(std::isnan(Reciprocal(Opaque(kNan))));
}

// -----------------------------------------------------------------------------------------
// BesselI0

long double ReferenceI0(long double x) {
    // Power series of I0: the sum of q^k / (k!)^2 with q = x^2 / 4. For x = 1 it begins 1 + 0.25 +
    // 0.015625. All terms are positive, so nothing cancels and the sum keeps its relative accuracy
    // even for large x.
    const long double q = x * x / 4;
    long double term = 1, sum = 1;
    for (int k = 1; k < 1000; ++k) {
        // Each term follows from the one before, which avoids forming powers and factorials that
        // would grow huge on their own.
        term *= q / ((long double)k * k);
        sum += term;
        // Terms first grow, until k is about x / 2, so the stop compares with the sum; a growing
        // term is too large a share of it to end the loop early. For x near 88 the peak is near k
        // = 44, far below the limit of 1000.
        if (term < sum * 1e-22L) break;
    }
    return sum;
}

// Distance from the reference in units of the float spacing at the reference.
double UlpError(float got, long double ref) {
    // frexp gives ref = m * 2^e with m in [0.5, 1), and a float has 24 significant bits, so the
    // spacing there is 2^(e - 24). For ref = 1, e is 1 and the unit is 2^-23.
    int e;
    std::frexp((double)ref, &e);
    return (double)(std::fabs((long double)got - ref) / std::ldexp(1.0L, e - 24));
}

TEST(BesselI0, StatedValues) {
    EXPECT_TRUE(SameBits(1.0f, BesselI0(Opaque(0.0f))));
    EXPECT_TRUE(SameBits(1.0f, BesselI0(Opaque(-0.0f))));
    // At 1e-5 the first correction, x^2 / 4 = 2.5e-11, is far below the float spacing at 1, so the
    // result has to be exactly 1.
    EXPECT_TRUE(SameBits(1.0f, BesselI0(Opaque(1e-5f))));
    struct Row { float x, stated; };
    for (const Row &r : {Row{1.0f, 1.2660659f}, Row{15.0f, 339649.37f}, Row{20.0f, 43558283.0f}}) {
        const float got = BesselI0(Opaque(r.x));
        // The stated values are true values to eight digits, so their floats are within an ulp.
        EXPECT_LE(std::fabs((double)got - r.stated), std::ldexp(1.0, std::ilogb(r.stated) - 23)) << "x = " << r.x;
        // A second check against the series, independent of the decimal digits in the table. x =
        // 15 is the first point of the upper range.
        EXPECT_LT(UlpError(got, ReferenceI0(r.x)), 1.0) << "x = " << r.x;
    }
}

TEST(BesselI0, AgreesWithSeriesInBothRanges) {
    // Below 15 the routine works on z = x^2 rounded to float, whose rounding alone moves I0 by
    // up to about x/2 ulps; the reference is therefore taken at that z.
    double worst_small = 0, worst_large = 0;
    const int points = 6000;
    for (int i = 0; i < points; ++i) {
        // The offset 0.37 keeps the points off zero and off round values. The largest is 15 *
        // 5999.37 / 6000, about 14.998, so the whole loop stays in the lower range, which the
        // assertion confirms.
        const float x = 15.0f * ((float)i + 0.37f) / (float)points;
        ASSERT_LT(x, 15.0f);
        const float z = x * x;
        // The root is taken in long double, so the reference sees the rounded z and adds almost no
        // error of its own. The limit of 6 ulps then measures the routine's approximation, not the
        // rounding of x * x.
        const double e = UlpError(BesselI0(Opaque(x)), ReferenceI0(std::sqrt((long double)z)));
        worst_small = std::max(worst_small, e);
        EXPECT_LE(e, 6.0) << "x = " << Hex(x);
        EXPECT_TRUE(SameBits(BesselI0(Opaque(x)), BesselI0(Opaque(-x))));
    }
    for (int i = 0; i <= points; ++i) {
        // Both ends are included: 15 itself, where the upper range begins, and 88.7, just below
        // the point where expf overflows. Here the reference is taken at x directly.
        const float x = 15.0f + (88.7f - 15.0f) * (float)i / (float)points;
        const double e = UlpError(BesselI0(Opaque(x)), ReferenceI0(x));
        worst_large = std::max(worst_large, e);
        EXPECT_LE(e, 6.0) << "x = " << Hex(x);
        EXPECT_TRUE(SameBits(BesselI0(Opaque(x)), BesselI0(Opaque(-x))));
    }
    // Also against I0 at x itself near the top of the lower range.
    for (float x : {14.0f, 14.5f, 14.999999f}) EXPECT_LE(UlpError(BesselI0(Opaque(x)), ReferenceI0(x)), 10.0);
    // Printed on success too, so a loss of accuracy shows before it reaches the limit of 6 ulps.
    std::printf("BesselI0 worst error: %.2f ulp below 15, %.2f ulp from 15\n", worst_small, worst_large);
}

TEST(BesselI0, OverflowAndNan) {
    EXPECT_TRUE(std::isfinite(BesselI0(Opaque(88.7f))));
    // The overflow comes from the intermediate exponential: I0(88.8) itself is about 1.6e37 and
    // would fit in a float. Infinity is still the expected result.
    EXPECT_TRUE(SameBits(kInf, BesselI0(Opaque(88.8f))));  // expf overflows
    EXPECT_TRUE(SameBits(kInf, BesselI0(Opaque(-1000.0f))));
    EXPECT_TRUE(std::isnan(BesselI0(Opaque(kNan))));
}

// -----------------------------------------------------------------------------------------
// RotateArray

TEST(RotateArray, ShiftNormalisation) {
    // The extreme shifts catch overflow while the shift is being reduced. The smallest int64_t has
    // no positive counterpart, so negating it first would be undefined.
    const int64_t big = std::numeric_limits<int64_t>::max(), small = std::numeric_limits<int64_t>::min();
    // A negative shift needs a reduction to 0..n-1, because % keeps the sign of the dividend: -9 %
    // 4 is -1, and adding 4 gives 3, which is a rotation by one place to the left.
    struct Row { int64_t shift; std::vector<float> expected; };
    // Element i of (1, 2, 3, 4) moves to (i + shift) mod 4.
    const Row rows[] = {
        {1, {4, 1, 2, 3}},   {-1, {2, 3, 4, 1}},  {2, {3, 4, 1, 2}},  {3, {2, 3, 4, 1}},
        {4, {1, 2, 3, 4}},   {0, {1, 2, 3, 4}},   {-4, {1, 2, 3, 4}}, {9, {4, 1, 2, 3}},
        {-9, {2, 3, 4, 1}},  {5, {4, 1, 2, 3}},   {-5, {2, 3, 4, 1}}, {8, {1, 2, 3, 4}},
        {-6, {3, 4, 1, 2}},
        {big, {2, 3, 4, 1}},        // 2^63 - 1 = 3 mod 4
        {small, {1, 2, 3, 4}},      // -2^63 = 0 mod 4
        {small + 1, {4, 1, 2, 3}},  // = 1 mod 4
    };
    for (const Row &r : rows) {
        // The scratch buffer is as long as the array. It starts with -99 so that a stale scratch
        // entry copied into the result would be seen.
        std::vector<float> a = {1, 2, 3, 4}, scratch(4, -99.0f);
        RotateArray(a.data(), scratch.data(), r.shift, 4);
        EXPECT_TRUE(SameBits(r.expected, a)) << "shift " << r.shift;
    }
    // Length 3 makes the reduction depend on every bit of the shift, not only the low ones.
    const Row rows3[] = {
        {int64_t(1) << 32, {3, 1, 2}},       // 2^32 = 1 mod 3
        {-(int64_t(1) << 32), {2, 3, 1}},    // = 2 mod 3
        {big, {3, 1, 2}},                    // 2^63 - 1 = 1 mod 3
        {small, {3, 1, 2}},                  // -2^63 = 1 mod 3
        {3000000000000000000, {1, 2, 3}},
        {3000000000000000002, {2, 3, 1}},
    };
    for (const Row &r : rows3) {
        // Cutting the shift to 32 bits would turn 2^32 into 0 and leave the array unchanged.
        // Passing it through double would lose the final 2 of 3000000000000000002, as doubles are
        // 512 apart there.
        std::vector<float> a = {1, 2, 3}, scratch(3);
        RotateArray(a.data(), scratch.data(), r.shift, 3);
        EXPECT_TRUE(SameBits(r.expected, a)) << "shift " << r.shift;
    }
    std::vector<float> one = {5}, scratch1(1);
    // With one element every shift reduces to 0.
    RotateArray(one.data(), scratch1.data(), 7, 1);
    EXPECT_TRUE(SameBits(std::vector<float>{5}, one));
}

TEST(RotateArray, MovesBitsUnchangedInHostMode) {
    // The values have to be moved by copying. Arithmetic in this mode would turn the denormal into
    // zero.
    HostFloatMode mode;
    std::vector<float> a = {-0.0f, kDenorm, kNan, 1, 2}, scratch(5);
    RotateArray(a.data(), scratch.data(), 2, 5);
    EXPECT_TRUE(SameBits(std::vector<float>{1, 2, -0.0f, kDenorm, kNan}, a));
    // -7 is 3 mod 5, and together with the earlier shift of 2 that makes a full turn, so the
    // starting order returns.
    RotateArray(a.data(), scratch.data(), -7, 5);
    EXPECT_TRUE(SameBits(std::vector<float>{-0.0f, kDenorm, kNan, 1, 2}, a));
}

// -----------------------------------------------------------------------------------------
// Sorts

TEST(Sorts, BubbleSortIsStableAndLeavesNanInPlace) {
    struct Row { std::vector<float> in, expected; };
    // Neighbours are swapped only when the left one is greater. A NaN makes that false on both
    // sides and so acts as a wall: in (3, NaN, 2, 1) the 3 cannot pass it, and only the part after
    // it gets sorted.
    const Row rows[] = {
        {{3, 1, 2}, {1, 2, 3}},
        {{2, 2, 1, 1}, {1, 1, 2, 2}},
        {{0.0f, -0.0f, -1}, {-1, 0.0f, -0.0f}},  // equal zeros keep their order
        {{-0.0f, 0.0f, -0.0f}, {-0.0f, 0.0f, -0.0f}},
        {{3, kNan, 2, 1}, {3, kNan, 1, 2}},      // no comparison moves the NaN
        {{kNan, 2, 1}, {kNan, 1, 2}},
        {{5}, {5}},
        {{}, {}},
    };
    for (const Row &r : rows) {
        std::vector<float> v = r.in;
        BubbleSort(v.data(), (int64_t)v.size());
        EXPECT_TRUE(SameBits(r.expected, v));
    }
    std::vector<float> v = {2, 1};
    // A negative count has to be a no-op, like an empty array.
    BubbleSort(v.data(), -3);
    EXPECT_TRUE(SameBits(std::vector<float>{2, 1}, v));
}

TEST(Sorts, QuickSortPartitionScheme) {
    // For (3, NaN, 1, 2) the pivot is 3. The NaN is not <= 3 and is swapped with the last entry,
    // giving (3, 2, 1, NaN). Then 2 and 1 stay left, and the pivot is exchanged with the 1, giving
    // (1, 2, 3, NaN).
    struct Row { std::vector<float> in, expected; };
    // Traced by hand through the partition: elements <= pivot stay left, others (NaN
    // included) are swapped to the right end, the pivot lands at i - 1.
    const Row rows[] = {
        {{3, kNan, 1, 2}, {1, 2, 3, kNan}},
        {{0, 3, kNan, 2}, {0, kNan, 2, 3}},
        {{kNan, 3, 1}, {kNan, 1, 3}},             // a NaN pivot keeps its place
        {{5, 1, kNan, 3, 7}, {1, 3, 5, 7, kNan}},
        {{0.0f, -0.0f, -1}, {-1, -0.0f, 0.0f}},   // not stable: the zeros swap
        {{2, 2, 1, 1}, {1, 1, 2, 2}},
        {{5}, {5}},
        {{}, {}},
    };
    for (const Row &r : rows) {
        std::vector<float> v = r.in;
        // The bounds are a half-open range, first index and one past the last, so an empty vector
        // gives 0, 0.
        QuickSort(v.data(), 0, (int64_t)v.size());
        EXPECT_TRUE(SameBits(r.expected, v));
    }
}

TEST(Sorts, QuickSortTouchesOnlyItsRange) {
    std::vector<float> v = {9, 8, 7, 6, 5, 4, 3};
    // Sorts indices 2 to 4, that is 7, 6, 5. The larger values before them and the smaller ones
    // after must stay where they are.
    QuickSort(v.data(), 2, 5);
    EXPECT_TRUE(SameBits(std::vector<float>{9, 8, 5, 6, 7, 4, 3}, v));
    QuickSort(v.data(), 4, 4);
    // An end below the start counts as empty, just like equal bounds.
    QuickSort(v.data(), 5, 2);
    EXPECT_TRUE(SameBits(std::vector<float>{9, 8, 5, 6, 7, 4, 3}, v));
}

TEST(Sorts, BothMatchStdSortOnRandomArrays) {
    // The seed is fixed and the standard defines the generator's output, so a failing trial number
    // can be reproduced.
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = (int)(rng() % 70);
        std::vector<float> v(n);
        // Only 21 values, from -5 to 5 in steps of 0.5. Zero comes from an integer and is +0, so
        // equal keys have equal bits and the unstable QuickSort can be compared bit for bit with
        // std::sort.
        for (float &x : v) x = (float)((int)(rng() % 21) - 10) * 0.5f;  // many ties
        std::vector<float> expected = v;
        std::sort(expected.begin(), expected.end());
        std::vector<float> b = v, q = v;
        BubbleSort(b.data(), n);
        QuickSort(q.data(), 0, n);
        EXPECT_TRUE(SameBits(expected, b)) << "trial " << trial;
        EXPECT_TRUE(SameBits(expected, q)) << "trial " << trial;
    }
    // Already sorted and reversed inputs, the partition's worst cases.
    std::vector<float> up(3000), down(3000);
    // With the first entry as pivot, each partition of such input splits off just one element, so
    // 3000 entries mean about 4.5 million comparisons. The size also exercises the recursion
    // depth.
    for (int i = 0; i < 3000; ++i) up[i] = (float)i, down[i] = (float)(3000 - i);
    std::vector<float> expected_down = down;
    std::sort(expected_down.begin(), expected_down.end());
    std::vector<float> q = up;
    QuickSort(q.data(), 0, 3000);
    EXPECT_TRUE(SameBits(up, q));
    q = down;
    QuickSort(q.data(), 0, 3000);
    EXPECT_TRUE(SameBits(expected_down, q));
}

// -----------------------------------------------------------------------------------------
// Real-FFT packing

TEST(MayerPacking, UnpackAndPackEightPoints) {
    HostFloatMode mode;  // the sign flips must not be arithmetic that flushes denormals
    // Marks the entries that must stay unwritten; it differs from every value in the buffer.
    const float sentinel = -77.0f;
    // (r0, r1, r2, r3, r4, a, b, c), with +0, a denormal and a NaN in the imaginary slots.
    const std::vector<float> buffer = {10, 11, 12, 13, 14, 0.0f, kDenorm, kNan};
    std::vector<float> re(8, sentinel), im(8, sentinel);
    // Real parts 0 to 4 are copied in order, and imag[k] is the negated buffer[8 - k] for k = 1 to
    // 3. So buffer[7], the NaN, lands in imag[1] with its sign bit flipped, and buffer[5], a +0,
    // becomes -0 in imag[3].
    MayerRealFFTUnpack(buffer.data(), re.data(), im.data(), 8);
    EXPECT_TRUE(SameBits(std::vector<float>{10, 11, 12, 13, 14, sentinel, sentinel, sentinel}, re));
    EXPECT_TRUE(SameBits(
        std::vector<float>{sentinel, FromBits(0xFFC00123), -kDenorm, -0.0f, sentinel, sentinel, sentinel, sentinel},
        im));

    // Entries the pack must not read: imag[0], imag[4] and everything above 4.
    im[0] = 1000;
    // Bins 0 and 4 have no imaginary part in the packed form. The large values here and below
    // would show up in the result if the pack read them.
    im[4] = 2000;
    re[5] = re[6] = re[7] = im[5] = im[6] = im[7] = 3000;
    std::vector<float> packed(8, sentinel);
    MayerRealIFFTPack(packed.data(), re.data(), im.data(), 8);
    // The second sign flip undoes the first, so the round trip restores the denormal and the NaN
    // payload as well.
    EXPECT_TRUE(SameBits(buffer, packed));
}

TEST(MayerPacking, NegativeZeroGoesBothWays) {
    const std::vector<float> re = {1, 2, 3, 4}, im = {0, -0.0f, 0, 0};
    std::vector<float> packed(4);
    // For four points the one stored imaginary part is imag[1], which goes negated to index 3.
    // re[3] and the other imaginary entries are not used.
    MayerRealIFFTPack(packed.data(), re.data(), im.data(), 4);
    EXPECT_TRUE(SameBits(std::vector<float>{1, 2, 3, 0.0f}, packed));
    std::vector<float> out_re(4, 9), out_im(4, 9);
    const std::vector<float> buf = {1, 2, 3, 0.0f};
    MayerRealFFTUnpack(buf.data(), out_re.data(), out_im.data(), 4);
    EXPECT_TRUE(SameBits(std::vector<float>{1, 2, 3, 9}, out_re));
    // A +0 has to come out as -0. Writing the negation as 0 - x would give +0 here, so the sign
    // itself must be flipped.
    EXPECT_TRUE(SameBits(std::vector<float>{9, -0.0f, 9, 9}, out_im));
}

TEST(MayerPacking, TwoPointsCopyOnlyTheRealParts) {
    const std::vector<float> buf = {5, 6};
    std::vector<float> re(2, 9), im(2, 9);
    MayerRealFFTUnpack(buf.data(), re.data(), im.data(), 2);
    EXPECT_TRUE(SameBits(std::vector<float>{5, 6}, re));
    // With two points, bins 0 and 1 are both purely real, so there is no imaginary part to store
    // and the array keeps its 9s.
    EXPECT_TRUE(SameBits(std::vector<float>{9, 9}, im));
    std::vector<float> packed(2, 0);
    MayerRealIFFTPack(packed.data(), re.data(), im.data(), 2);
    EXPECT_TRUE(SameBits(buf, packed));
}

}  // namespace
