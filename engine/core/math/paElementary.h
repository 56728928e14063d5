#pragma once
// The engine's own elementary functions, for everything the simulation step
// reaches: every machine computes the same bits from the same inputs, which a
// C library does not promise (its versions and its run-time choice of fused
// variants differ in the last bits).
//
// Only IEEE basic operations (+ - * /, sqrt, conversions) in double: no long
// double, no C library call, no fused multiply-add (engine_core is built with
// -ffp-contract=off). The float forms work in double and round once to float,
// so they are nearly always correctly rounded; the double forms are for
// callers that compute in double.
//
// Error, measured against the C library's double functions rounded to float
// (tests/engine/core/math/elementary_test.cpp; every float checked by its
// disabled test):
//   paSin, paCos, paSinCos, paTan: at most 1 ulp for every finite float (the
//     reduction is accurate for every float); on |x| <= 1000 about 1 result
//     in 20 million is not the correctly rounded one. Infinity gives NaN.
//   paAsin, paAcos, paAtan, paAtan2: at most 1 ulp; |x| > 1 gives NaN in
//     paAsin and paAcos, as the C library does.
//   paExp, paLog, paPow (float): at most 1 ulp; overflow gives infinity,
//     underflow rounds once into the subnormals or to 0.
//   paExp, paLog (double): at most 1 ulp.
// paSinCos gives the same bits as paSin and paCos. NaN, infinities and
// signed zeros follow C99 Annex F; a NaN made here is always the same one.
//
// The maths folder: these functions; paVector.h, quat (paQuat.h), frame
// (paFrame.h), paMatrix.h; shapes (CRange, C2DRange, CRectangle, CEllipse,
// paCone.h), paAabb, paIntersection.h, the ray-box and two-bone helpers
// (paGeometryHelpers.h); CLinearRegression, noise3, Random and CNormalRandom
// (paRandom.h), CRGB.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Inline: the sine and cosine of 0 < |x| < 2^19 and the inverse sines, so
// that a caller's independent ones (a rotation's three angles) overlap; the
// other floats take the out-of-line path, which computes the same bits.
namespace paElementaryDetail {

constexpr float kNaNF = std::numeric_limits<float>::quiet_NaN();
constexpr double kPi = 3.14159265358979311600e+00;
constexpr double kHalfPi = 1.57079632679489655800e+00;

// Adding and subtracting 1.5 * 2^52 rounds |t| < 2^51 to the nearest integer.
constexpr double kRoundMagic = 6755399441055744.0;

constexpr double kTwoOverPi = 6.36619772367581382433e-01;
// pi/2 in two parts: the first 33 bits, so that k * kPio2Hi is exact for
// k < 2^20, and the rest.
constexpr double kPio2Hi = 1.57079632673412561417e+00;
constexpr double kPio2Lo = 6.07710050650619224932e-11;

struct ReducedAngle {
    double r;          // in about [-pi/4, pi/4]
    uint32_t quadrant; // x = r + quadrant * pi/2 (mod 2 pi)
};

// |x| < 2^19, where k * kPio2Hi is exact.
inline ReducedAngle reduceCodyWaite(float x)
{
    const double d = x;
    const double k = (d * kTwoOverPi + kRoundMagic) - kRoundMagic;
    return {(d - k * kPio2Hi) - k * kPio2Lo, uint32_t(int32_t(k)) & 3u};
}

// The sine of r is r + r z S(z) and its cosine 1 + z C(z), z = r^2,
// |r| <= pi/4, with S and C of degree 4 interpolating (sine - r) / r^3 and
// (cosine - 1) / r^2
// at the Chebyshev points on [0, (pi/4)^2]: within 2e-14 and 4e-13 of the
// result, under 1e-5 of a float's ulp. Estrin's order.
constexpr double kS0 = -0.16666666666663885;
constexpr double kS1 = 0.008333333331079221;
constexpr double kS2 = -0.00019841266916984215;
constexpr double kS3 = 2.7555990929035673e-06;
constexpr double kS4 = -2.4805636192775312e-08;
constexpr double kC0 = -0.4999999999996389;
constexpr double kC1 = 0.04166666663739605;
constexpr double kC2 = -0.0013888885091396927;
constexpr double kC3 = 2.4799862189460856e-05;
constexpr double kC4 = -2.723714035433242e-07;

// The sine of r + q pi/2 is v + v z P(z) with P = S and v = r, v = 1, v = -r, v = -1
// for q = 0, 1, 2, 3 (P = C for odd q), so one evaluation with the
// quadrant's coefficients and factor serves sine and cosine alike and needs
// no branch. v = r m + n is exact: r * 1 + 0, r * 0 + 1 and their negations.
constexpr double kSinCosCoefficients[2][5] = {{kS0, kS1, kS2, kS3, kS4}, {kC0, kC1, kC2, kC3, kC4}};
constexpr double kQuadrantFactors[4][2] = {{1.0, 0.0}, {0.0, 1.0}, {-1.0, 0.0}, {0.0, -1.0}};

inline double sinOfQuadrant(double r, uint32_t quadrant)
{
    const double* c = kSinCosCoefficients[quadrant & 1u];
    const double* f = kQuadrantFactors[quadrant & 3u];
    const double z = r * r;
    const double w = z * z;
    const double v = r * f[0] + f[1];
    return v + v * z * ((c[0] + z * c[1]) + w * ((c[2] + z * c[3]) + w * c[4]));
}

#if defined(__SSE2__)
// sinOfQuadrant(r, q) and sinOfQuadrant(r, q + 1) in the two lanes of one
// evaluation: each lane the same double operations in the same order. By
// quadrant: the pairs of factors, then of coefficients.
alignas(16) constexpr double kSinCosLaneFactors[4][2][2] = {
    {{1.0, 0.0}, {0.0, 1.0}}, {{0.0, -1.0}, {1.0, 0.0}}, {{-1.0, 0.0}, {0.0, -1.0}}, {{0.0, 1.0}, {-1.0, 0.0}}};
alignas(16) constexpr double kSinCosLaneCoefficients[2][5][2] = {
    {{kS0, kC0}, {kS1, kC1}, {kS2, kC2}, {kS3, kC3}, {kS4, kC4}},
    {{kC0, kS0}, {kC1, kS1}, {kC2, kS2}, {kC3, kS3}, {kC4, kS4}},
};

inline void sinCosOfQuadrant(double r, uint32_t quadrant, float* sine, float* cosine)
{
    const double(*c)[2] = kSinCosLaneCoefficients[quadrant & 1u];
    const double(*f)[2] = kSinCosLaneFactors[quadrant & 3u];
    const double zs = r * r;
    const __m128d z = _mm_set1_pd(zs);
    const __m128d w = _mm_set1_pd(zs * zs);
    // f[0] holds both lanes' first factors, f[1] their second.
    const __m128d v = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(r), _mm_load_pd(f[0])), _mm_load_pd(f[1]));
    const __m128d low = _mm_add_pd(_mm_load_pd(c[0]), _mm_mul_pd(z, _mm_load_pd(c[1])));
    const __m128d high =
        _mm_add_pd(_mm_add_pd(_mm_load_pd(c[2]), _mm_mul_pd(z, _mm_load_pd(c[3]))), _mm_mul_pd(w, _mm_load_pd(c[4])));
    const __m128d result = _mm_add_pd(v, _mm_mul_pd(_mm_mul_pd(v, z), _mm_add_pd(low, _mm_mul_pd(w, high))));
    const __m128 both = _mm_cvtpd_ps(result);
    *sine = _mm_cvtss_f32(both);
    *cosine = _mm_cvtss_f32(_mm_shuffle_ps(both, both, 1));
}
#else
inline void sinCosOfQuadrant(double r, uint32_t quadrant, float* sine, float* cosine)
{
    *sine = float(sinOfQuadrant(r, quadrant));
    *cosine = float(sinOfQuadrant(r, quadrant + 1u));
}
#endif

// Whether 0 < |x| < 2^19: the common case, Cody-Waite's range, in one test.
inline bool smallNonZeroAngle(float x) { return (std::bit_cast<uint32_t>(x) & 0x7fffffffu) - 1u < 0x48ffffffu; }

// The arcsine of a, 0 <= a <= 0.5, is a + a z P(z), z = a^2, with P
// interpolating (arcsine - a) / a^3 at the Chebyshev points of degree 7 on
// [0, 0.25]; the result is within 4e-12 of the true arcsine.
constexpr double kAsinP[] = {0.16666666665495086, 0.07500000598829049,  0.044642358484883196, 0.030397634130580702,
                             0.022132443623426794, 0.019306260869368045, 0.005443185102748106, 0.02930523970533579};

inline double asinKernel(double a)
{
    const double z = a * a;
    const double w = z * z;
    const double p = ((kAsinP[0] + z * kAsinP[1]) + w * (kAsinP[2] + z * kAsinP[3])) +
                     w * w * ((kAsinP[4] + z * kAsinP[5]) + w * (kAsinP[6] + z * kAsinP[7]));
    return a + a * z * p;
}

// For a = |x| <= 1 the arcsine of a is asinKernel(a) up to 0.5; above it,
// pi/2 minus twice asinKernel of the square root of (1 - a) / 2 (which is
// exact). A branch is cheaper than always taking the root: the square root
// keeps errno, so it comes with a test and a call for negative arguments that
// never run.
struct HalfAngle {
    double k;  // the kernel's value
    bool high; // a > 0.5: k is the arcsine of the root of (1 - a) / 2
};

inline HalfAngle asinParts(double a)
{
    const bool high = a > 0.5;
    return {asinKernel(high ? std::sqrt((1.0 - a) * 0.5) : a), high};
}

// The angles as a + b k, by [acos][a > 0.5][x < 0] (exact: 0 + k, a + -k,
// a + 2k; -0 + -k keeps the arcsine of -0 at -0): the arcsine is +-k, or
// +-(pi/2 - 2k) from the half angle; the arccosine is pi/2 - k or pi/2 + k,
// or 2k or pi - 2k from the half angle.
constexpr double kInverseSineTerms[2][2][2][2] = {
    {{{0.0, 1.0}, {-0.0, -1.0}}, {{kHalfPi, -2.0}, {-kHalfPi, 2.0}}},
    {{{kHalfPi, -1.0}, {kHalfPi, 1.0}}, {{0.0, 2.0}, {kPi, -2.0}}},
};

// The arcsine of x, or its arccosine for `cosine`.
inline float inverseSine(float x, bool cosine)
{
    if (x != x)
        return x;
    const double a = std::fabs(double(x));
    if (a > 1.0)
        return kNaNF;
    const HalfAngle h = asinParts(a);
    const double* f = kInverseSineTerms[cosine][h.high][std::signbit(x)];
    return float(f[0] + f[1] * h.k);
}

// Every float: the out-of-line paths.
void sinCosF(float x, float* sine, float* cosine);
// The sine of x + turns pi/2: the sine of x for 0 turns, its cosine for 1.
float sinTurned(float x, uint32_t turns);

} // namespace paElementaryDetail

inline float paSin(float x)
{
    if (paElementaryDetail::smallNonZeroAngle(x)) {
        const paElementaryDetail::ReducedAngle t = paElementaryDetail::reduceCodyWaite(x);
        return float(paElementaryDetail::sinOfQuadrant(t.r, t.quadrant));
    }
    return paElementaryDetail::sinTurned(x, 0);
}

inline float paCos(float x)
{
    if (paElementaryDetail::smallNonZeroAngle(x)) {
        const paElementaryDetail::ReducedAngle t = paElementaryDetail::reduceCodyWaite(x);
        return float(paElementaryDetail::sinOfQuadrant(t.r, t.quadrant + 1u));
    }
    return paElementaryDetail::sinTurned(x, 1);
}

// Both at once: one range reduction.
inline void paSinCos(float x, float* sine, float* cosine)
{
    if (paElementaryDetail::smallNonZeroAngle(x)) {
        const paElementaryDetail::ReducedAngle t = paElementaryDetail::reduceCodyWaite(x);
        paElementaryDetail::sinCosOfQuadrant(t.r, t.quadrant, sine, cosine);
        return;
    }
    paElementaryDetail::sinCosF(x, sine, cosine);
}
float paTan(float x);

inline float paAsin(float x) { return paElementaryDetail::inverseSine(x, false); }
inline float paAcos(float x) { return paElementaryDetail::inverseSine(x, true); }
float paAtan(float x);
// The angle of (x, y) in [-pi, pi], with the C library's signed zeros and
// infinities.
float paAtan2(float y, float x);

float paExp(float x);
float paLog(float x);
// x^y with the C library's special cases: 1^y and x^0 are 1 (NaN too), a
// negative x needs an integer y (else NaN), 0^negative is infinity.
float paPow(float x, float y);

double paExp(double x);
double paLog(double x);
