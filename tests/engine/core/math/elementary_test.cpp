// The engine's elementary functions against the C library (a double function
// rounded once to float stands for the exact value), their special values, and
// their exact output bits, which must be the same on every machine.
#include "engine/core/math/paElementary.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

constexpr float kElemInf = std::numeric_limits<float>::infinity();
constexpr float kElemNaN = std::numeric_limits<float>::quiet_NaN();

uint32_t elemBits(float f) { return std::bit_cast<uint32_t>(f); }

// Floats in the order of their values as integers: the difference counts ulps.
int64_t elemOrdered(float f)
{
    const int32_t i = std::bit_cast<int32_t>(f);
    return i < 0 ? -int64_t(i & 0x7fffffff) : int64_t(i);
}

int64_t elemUlps(float got, float want)
{
    if (std::isnan(got) || std::isnan(want))
        return std::isnan(got) && std::isnan(want) ? 0 : INT64_MAX;
    return got == want ? 0 : std::llabs(elemOrdered(got) - elemOrdered(want));
}

struct SweepWorst {
    int64_t ulps = 0;
    float at = 0.0f;
};

// x runs over count points evenly spaced in [lo, hi].
template <class Ours, class Reference>
SweepWorst sweepLinear(double lo, double hi, int64_t count, Ours ours, Reference reference)
{
    SweepWorst worst;
    for (int64_t i = 0; i <= count; ++i) {
        const float x = float(lo + (hi - lo) * double(i) / double(count));
        const int64_t u = elemUlps(ours(x), float(reference(double(x))));
        if (u > worst.ulps)
            worst = {u, x};
    }
    return worst;
}

// x runs over the float bit patterns from lo to hi in steps: every binade alike.
template <class Ours, class Reference>
SweepWorst sweepBits(uint32_t lo, uint32_t hi, uint32_t step, Ours ours, Reference reference)
{
    SweepWorst worst;
    for (uint64_t b = lo; b <= hi; b += step) {
        for (const float sign : {1.0f, -1.0f}) {
            const float x = sign * std::bit_cast<float>(uint32_t(b));
            const int64_t u = elemUlps(ours(x), float(reference(double(x))));
            if (u > worst.ulps)
                worst = {u, x};
        }
    }
    return worst;
}

constexpr uint32_t kSmallestNormalBits = 0x00800000u;
constexpr uint32_t kLargestFiniteBits = 0x7f7fffffu;

// The float forms of the overloaded functions.
float expOfFloat(float x) { return paExp(x); }
float logOfFloat(float x) { return paLog(x); }

float sinOfPair(float x)
{
    float s, c;
    paSinCos(x, &s, &c);
    return s;
}

float cosOfPair(float x)
{
    float s, c;
    paSinCos(x, &s, &c);
    return c;
}

} // namespace

// Sine and cosine: at most 1 ulp on |x| <= 1000 (half a million points) and
// across the whole float range; DISABLED_EveryFloatWithinOneUlp checks every
// float.
TEST(Elementary, SineAndCosineWithinOneUlp)
{
    auto sinRef = [](double x) { return std::sin(x); };
    auto cosRef = [](double x) { return std::cos(x); };
    struct Case {
        const char* name;
        float (*ours)(float);
        double (*reference)(double);
    } cases[] = {
        {"paSin", paSin, sinRef},
        {"paCos", paCos, cosRef},
        {"paSinCos sine", sinOfPair, sinRef},
        {"paSinCos cosine", cosOfPair, cosRef},
    };
    for (const Case& c : cases) {
        const SweepWorst near = sweepLinear(-1000.0, 1000.0, 1 << 19, c.ours, c.reference);
        EXPECT_LE(near.ulps, 1) << c.name << " at " << near.at;
        const SweepWorst all = sweepBits(0, kLargestFiniteBits, 4001, c.ours, c.reference);
        EXPECT_LE(all.ulps, 1) << c.name << " at " << all.at;
    }
}

// Every float, by hand (minutes in an optimised build, hours under the
// sanitizers): --gtest_also_run_disabled_tests --gtest_filter=Elementary.DISABLED_*
TEST(Elementary, DISABLED_EveryFloatWithinOneUlp)
{
    struct Case {
        const char* name;
        float (*ours)(float);
        double (*reference)(double);
        uint32_t last; // the largest argument's bits; both signs run
    } cases[] = {
        {"paSin", paSin, [](double x) { return std::sin(x); }, kLargestFiniteBits},
        {"paCos", paCos, [](double x) { return std::cos(x); }, kLargestFiniteBits},
        {"paTan", paTan, [](double x) { return std::tan(x); }, kLargestFiniteBits},
        {"paAsin", paAsin, [](double x) { return std::asin(x); }, elemBits(1.0f)},
        {"paAcos", paAcos, [](double x) { return std::acos(x); }, elemBits(1.0f)},
        {"paAtan", paAtan, [](double x) { return std::atan(x); }, kLargestFiniteBits},
        {"paExp", expOfFloat, [](double x) { return std::exp(x); }, elemBits(104.0f)},
        {"paLog", logOfFloat, [](double x) { return std::log(x); }, kLargestFiniteBits},
    };
    for (const Case& c : cases) {
        const SweepWorst worst = sweepBits(0, c.last, 1, c.ours, c.reference);
        EXPECT_LE(worst.ulps, 1) << c.name << " at " << worst.at;
    }
}

TEST(Elementary, SinCosGivesTheSingleFormsBits)
{
    for (uint64_t b = 0; b <= kLargestFiniteBits; b += 4099) {
        const float x = std::bit_cast<float>(uint32_t(b));
        float s, c;
        paSinCos(-x, &s, &c);
        ASSERT_EQ(elemBits(s), elemBits(paSin(-x))) << -x;
        ASSERT_EQ(elemBits(c), elemBits(paCos(-x))) << -x;
    }
}

TEST(Elementary, TangentWithinOneUlp)
{
    auto ref = [](double x) { return std::tan(x); };
    const SweepWorst near = sweepLinear(-1000.0, 1000.0, 1 << 18, paTan, ref);
    EXPECT_LE(near.ulps, 1) << near.at;
    const SweepWorst all = sweepBits(0, kLargestFiniteBits, 8009, paTan, ref);
    EXPECT_LE(all.ulps, 1) << all.at;
}

TEST(Elementary, InverseTrigonometryWithinOneUlp)
{
    const SweepWorst asinWorst = sweepLinear(-1.0, 1.0, 1 << 18, paAsin, [](double x) { return std::asin(x); });
    EXPECT_LE(asinWorst.ulps, 1) << asinWorst.at;
    const SweepWorst acosWorst = sweepLinear(-1.0, 1.0, 1 << 18, paAcos, [](double x) { return std::acos(x); });
    EXPECT_LE(acosWorst.ulps, 1) << acosWorst.at;
    // Near 1, where acos is steepest, every float.
    const SweepWorst acosTop =
        sweepBits(elemBits(0.99f), elemBits(1.0f), 1, paAcos, [](double x) { return std::acos(x); });
    EXPECT_LE(acosTop.ulps, 1) << acosTop.at;
    const SweepWorst asinSmall =
        sweepBits(0, elemBits(1.0f), 1031, paAsin, [](double x) { return std::asin(x); });
    EXPECT_LE(asinSmall.ulps, 1) << asinSmall.at;
    const SweepWorst atanWorst =
        sweepBits(0, kLargestFiniteBits, 4003, paAtan, [](double x) { return std::atan(x); });
    EXPECT_LE(atanWorst.ulps, 1) << atanWorst.at;
}

TEST(Elementary, ArcTangentOfTwoArgumentsWithinOneUlp)
{
    int64_t worst = 0;
    for (int i = -600; i <= 600; ++i) {
        for (int j = -600; j <= 600; ++j) {
            // Steps of about 0.0167 out to 10, then the large and small ends.
            const float y = float(i) / 60.0f * (i % 7 == 0 ? 1e6f : 1.0f);
            const float x = float(j) / 60.0f * (j % 11 == 0 ? 1e-6f : 1.0f);
            const int64_t u = elemUlps(paAtan2(y, x), float(std::atan2(double(y), double(x))));
            ASSERT_LE(u, 1) << "y " << y << " x " << x;
            worst = u > worst ? u : worst;
        }
    }
    EXPECT_LE(worst, 1);
}

TEST(Elementary, ExponentAndLogarithmWithinOneUlp)
{
    // Down through the subnormal results to 0, up to infinity.
    const SweepWorst expWorst = sweepLinear(-105.0, 89.0, 1 << 19, expOfFloat, [](double x) { return std::exp(x); });
    EXPECT_LE(expWorst.ulps, 1) << expWorst.at;
    const SweepWorst expSmall = sweepBits(0, elemBits(1.0f), 1031, expOfFloat, [](double x) { return std::exp(x); });
    EXPECT_LE(expSmall.ulps, 1) << expSmall.at;
    auto logRef = [](double x) { return std::log(x); };
    const SweepWorst logAll = sweepLinear(0.0, 4.0, 1 << 18, logOfFloat, logRef);
    EXPECT_LE(logAll.ulps, 1) << logAll.at;
    // Every positive binade, subnormals too (negative x gives NaN on both sides).
    const SweepWorst logBits = sweepBits(1, kLargestFiniteBits, 4007, logOfFloat, logRef);
    EXPECT_LE(logBits.ulps, 1) << logBits.at;
    // Every float in [0.99, 1.01], where log's result is smallest.
    const SweepWorst logNearOne = sweepBits(elemBits(0.99f), elemBits(1.01f), 1, logOfFloat, logRef);
    EXPECT_LE(logNearOne.ulps, 1) << logNearOne.at;
}

TEST(Elementary, PowerWithinOneUlp)
{
    int64_t worst = 0;
    float worstX = 0.0f, worstY = 0.0f;
    for (int i = 0; i <= 1500; ++i) {
        // x over 2^-20 .. 2^20, denser about 1, where the damping's bases lie.
        const float x = i < 500 ? std::ldexp(1.0f + float(i % 50) / 50.0f, i / 12 - 20) : 0.9f + float(i - 500) * 0.0002f;
        for (int j = -400; j <= 400; ++j) {
            const float y = float(j) * 0.0731f;
            for (const float sx : {x, -x}) {
                const float yy = sx < 0.0f ? std::nearbyint(y) : y; // a negative base needs an integer y
                const int64_t u = elemUlps(paPow(sx, yy), float(std::pow(double(sx), double(yy))));
                if (u > worst) {
                    worst = u;
                    worstX = sx;
                    worstY = yy;
                }
            }
        }
    }
    EXPECT_LE(worst, 1) << worstX << " ^ " << worstY;
}

// The double forms, for callers that compute in double: below 1 ulp of the
// exact value, so at most 1 ulp from the C library's.
TEST(Elementary, DoubleExponentAndLogarithmWithinOneUlp)
{
    auto ulpsOf = [](double got, double want) {
        if (got == want)
            return 0.0;
        return std::fabs(got - want) / std::fabs(std::nextafter(want, 2.0 * want + 1.0) - want);
    };
    double worstExp = 0.0, worstLog = 0.0;
    for (int i = 0; i <= 1 << 20; ++i) {
        const double x = -745.0 + 1454.7 * double(i) / double(1 << 20);
        const double want = std::exp(x);
        if (want > 0.0 && want < std::numeric_limits<double>::infinity() && want >= 0x1p-1022)
            worstExp = std::max(worstExp, ulpsOf(paExp(x), want));
        const double y = std::ldexp(1.0 + double(i % 4096) / 4096.0, (i >> 12) * 8 - 1074);
        if (y > 0.0 && y < std::numeric_limits<double>::infinity())
            worstLog = std::max(worstLog, ulpsOf(paLog(y), std::log(y)));
        const double z = 0.5 + double(i) / double(1 << 20);
        worstLog = std::max(worstLog, ulpsOf(paLog(z), std::log(z)));
    }
    EXPECT_LE(worstExp, 1.0);
    EXPECT_LE(worstLog, 1.0);
}

// Special values as C99 Annex F gives them, signs of zeros included.
TEST(Elementary, SpecialValues)
{
    struct Case {
        const char* name;
        float got;
        float want; // NaN: any NaN
    } cases[] = {
        {"sin +0", paSin(0.0f), 0.0f},
        {"sin -0", paSin(-0.0f), -0.0f},
        {"sin inf", paSin(kElemInf), kElemNaN},
        {"sin -inf", paSin(-kElemInf), kElemNaN},
        {"sin NaN", paSin(kElemNaN), kElemNaN},
        {"sin smallest subnormal", paSin(-1e-45f), -1e-45f},
        {"cos +0", paCos(0.0f), 1.0f},
        {"cos -0", paCos(-0.0f), 1.0f},
        {"cos inf", paCos(kElemInf), kElemNaN},
        {"cos NaN", paCos(kElemNaN), kElemNaN},
        {"tan -0", paTan(-0.0f), -0.0f},
        {"tan inf", paTan(-kElemInf), kElemNaN},
        {"asin -0", paAsin(-0.0f), -0.0f},
        {"asin 1", paAsin(1.0f), 1.57079637f},
        {"asin -1", paAsin(-1.0f), -1.57079637f},
        {"asin 1.0000001", paAsin(1.00000012f), kElemNaN},
        {"asin -inf", paAsin(-kElemInf), kElemNaN},
        {"acos 1", paAcos(1.0f), 0.0f},
        {"acos -1", paAcos(-1.0f), 3.14159274f},
        {"acos 0", paAcos(0.0f), 1.57079637f},
        {"acos -1.0000001", paAcos(-1.00000012f), kElemNaN},
        {"acos 2", paAcos(2.0f), kElemNaN},
        {"acos NaN", paAcos(kElemNaN), kElemNaN},
        {"atan -0", paAtan(-0.0f), -0.0f},
        {"atan inf", paAtan(kElemInf), 1.57079637f},
        {"atan -inf", paAtan(-kElemInf), -1.57079637f},
        {"atan 1e38", paAtan(1e38f), 1.57079637f},
        {"atan NaN", paAtan(kElemNaN), kElemNaN},
        {"atan2 +0, +0", paAtan2(0.0f, 0.0f), 0.0f},
        {"atan2 -0, +0", paAtan2(-0.0f, 0.0f), -0.0f},
        {"atan2 +0, -0", paAtan2(0.0f, -0.0f), 3.14159274f},
        {"atan2 -0, -0", paAtan2(-0.0f, -0.0f), -3.14159274f},
        {"atan2 +0, -1", paAtan2(0.0f, -1.0f), 3.14159274f},
        {"atan2 -0, 1", paAtan2(-0.0f, 1.0f), -0.0f},
        {"atan2 1, 0", paAtan2(1.0f, 0.0f), 1.57079637f},
        {"atan2 -1, -0", paAtan2(-1.0f, -0.0f), -1.57079637f},
        {"atan2 1, -inf", paAtan2(1.0f, -kElemInf), 3.14159274f},
        {"atan2 -1, inf", paAtan2(-1.0f, kElemInf), -0.0f},
        {"atan2 inf, inf", paAtan2(kElemInf, kElemInf), 0.785398185f},
        {"atan2 -inf, -inf", paAtan2(-kElemInf, -kElemInf), -2.3561945f},
        {"atan2 inf, 3", paAtan2(kElemInf, 3.0f), 1.57079637f},
        {"atan2 NaN, 1", paAtan2(kElemNaN, 1.0f), kElemNaN},
        {"atan2 1, NaN", paAtan2(1.0f, kElemNaN), kElemNaN},
        {"exp 0", paExp(-0.0f), 1.0f},
        {"exp inf", paExp(kElemInf), kElemInf},
        {"exp -inf", paExp(-kElemInf), 0.0f},
        {"exp 89", paExp(89.0f), kElemInf},
        {"exp -103", paExp(-103.0f), 1e-45f},
        {"exp -104", paExp(-104.0f), 0.0f},
        {"exp -200", paExp(-200.0f), 0.0f},
        {"exp NaN", paExp(kElemNaN), kElemNaN},
        {"log 1", paLog(1.0f), 0.0f},
        {"log +0", paLog(0.0f), -kElemInf},
        {"log -0", paLog(-0.0f), -kElemInf},
        {"log -1", paLog(-1.0f), kElemNaN},
        {"log inf", paLog(kElemInf), kElemInf},
        {"log -inf", paLog(-kElemInf), kElemNaN},
        {"log NaN", paLog(kElemNaN), kElemNaN},
        {"log smallest subnormal", paLog(1e-45f), -103.278931f},
        {"pow x^0", paPow(kElemNaN, 0.0f), 1.0f},
        {"pow x^-0", paPow(-3.0f, -0.0f), 1.0f},
        {"pow 1^NaN", paPow(1.0f, kElemNaN), 1.0f},
        {"pow 1^inf", paPow(1.0f, kElemInf), 1.0f},
        {"pow NaN^1", paPow(kElemNaN, 1.0f), kElemNaN},
        {"pow 2^NaN", paPow(2.0f, kElemNaN), kElemNaN},
        {"pow -2^3", paPow(-2.0f, 3.0f), -8.0f},
        {"pow -2^2", paPow(-2.0f, 2.0f), 4.0f},
        {"pow -2^-1", paPow(-2.0f, -1.0f), -0.5f},
        {"pow -2^0.5", paPow(-2.0f, 0.5f), kElemNaN},
        {"pow -2^1e10", paPow(-2.0f, 1e10f), kElemInf},
        {"pow -0.5^1e10", paPow(-0.5f, 1e10f), 0.0f},
        {"pow +0^-3", paPow(0.0f, -3.0f), kElemInf},
        {"pow -0^-3", paPow(-0.0f, -3.0f), -kElemInf},
        {"pow -0^-2", paPow(-0.0f, -2.0f), kElemInf},
        {"pow -0^-0.5", paPow(-0.0f, -0.5f), kElemInf},
        {"pow -0^3", paPow(-0.0f, 3.0f), -0.0f},
        {"pow -0^2", paPow(-0.0f, 2.0f), 0.0f},
        {"pow +0^0.5", paPow(0.0f, 0.5f), 0.0f},
        {"pow -1^inf", paPow(-1.0f, kElemInf), 1.0f},
        {"pow -1^-inf", paPow(-1.0f, -kElemInf), 1.0f},
        {"pow 0.5^inf", paPow(0.5f, kElemInf), 0.0f},
        {"pow 0.5^-inf", paPow(0.5f, -kElemInf), kElemInf},
        {"pow 2^inf", paPow(2.0f, kElemInf), kElemInf},
        {"pow 2^-inf", paPow(2.0f, -kElemInf), 0.0f},
        {"pow -inf^-3", paPow(-kElemInf, -3.0f), -0.0f},
        {"pow -inf^-2", paPow(-kElemInf, -2.0f), 0.0f},
        {"pow -inf^3", paPow(-kElemInf, 3.0f), -kElemInf},
        {"pow -inf^0.5", paPow(-kElemInf, 0.5f), kElemInf},
        {"pow inf^-1", paPow(kElemInf, -1.0f), 0.0f},
        {"pow inf^0.1", paPow(kElemInf, 0.1f), kElemInf},
        {"pow 10^39", paPow(10.0f, 39.0f), kElemInf},
        {"pow 10^-46", paPow(10.0f, -46.0f), 0.0f},
        {"pow 2^-149", paPow(2.0f, -149.0f), 1e-45f},
        {"pow 0.9^(30 * 0.001)", paPow(0.9f, 0.03f), 0.996844172f},
    };
    for (const Case& c : cases) {
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(c.got)) << c.name << " gave " << c.got;
        } else {
            EXPECT_EQ(elemBits(c.got), elemBits(c.want)) << c.name << " gave " << c.got << ", not " << c.want;
        }
    }
    // A NaN made here is the one constant (the processors' default NaNs differ).
    EXPECT_EQ(elemBits(paAcos(3.0f)), elemBits(kElemNaN));
    EXPECT_EQ(elemBits(paSin(kElemInf)), elemBits(kElemNaN));
    EXPECT_EQ(elemBits(paPow(-2.0f, 0.5f)), elemBits(kElemNaN));
    EXPECT_EQ(elemBits(paLog(-1.0f)), elemBits(kElemNaN));
    EXPECT_TRUE(std::isnan(paLog(-1.0)));
    EXPECT_EQ(paExp(0.0), 1.0);
    EXPECT_EQ(paLog(1.0), 0.0);
    EXPECT_EQ(paLog(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(paExp(710.0), std::numeric_limits<double>::infinity());
    EXPECT_EQ(paExp(-746.0), 0.0);
    EXPECT_EQ(paExp(-745.0), 5e-324); // the smallest subnormal, rounded once
}

namespace {

// FNV-1a over the output bits.
struct BitDigest {
    uint64_t h = 0xcbf29ce484222325ull;
    void add(float f)
    {
        const uint32_t b = elemBits(f);
        for (int i = 0; i < 4; ++i) {
            h ^= (b >> (8 * i)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    void add(double d)
    {
        add(float(d));
        add(float(d - double(float(d))));
    }
};

// Every 262147th float bit pattern, NaNs and infinities included.
template <class F>
uint64_t digestOverBits(F f)
{
    BitDigest d;
    for (uint64_t b = 0; b <= 0xffffffffull; b += 262147)
        d.add(f(std::bit_cast<float>(uint32_t(b))));
    return d.h;
}

// 2^18 points evenly spaced in [lo, hi].
template <class F>
uint64_t digestOverRange(double lo, double hi, F f)
{
    BitDigest d;
    for (int i = 0; i <= 1 << 18; ++i)
        d.add(f(float(lo + (hi - lo) * double(i) / double(1 << 18))));
    return d.h;
}

} // namespace

// The exact bits: lock-step peers and replays need every machine to give
// these. A change to any output bit, on any machine or compiler, fails here.
TEST(Elementary, PinnedOutputBits)
{
    struct Case {
        const char* name;
        uint64_t got;
        uint64_t want;
    } cases[] = {
        {"sin bits", digestOverBits(paSin), 0xbd09e8667ce32b00ull},
        {"sin range", digestOverRange(-1000.0, 1000.0, paSin), 0x5730b1b05c259f19ull},
        {"cos bits", digestOverBits(paCos), 0x39a9a59c952053c3ull},
        {"cos range", digestOverRange(-1000.0, 1000.0, paCos), 0xe8c302bc46715388ull},
        {"tan bits", digestOverBits(paTan), 0xc1d688f76c37c5f2ull},
        {"asin range", digestOverRange(-1.0, 1.0, paAsin), 0x4a279135a714ddedull},
        {"acos range", digestOverRange(-1.0, 1.0, paAcos), 0xb19c77c2a74188e2ull},
        {"atan bits", digestOverBits(paAtan), 0x75c69e44cf9ffebdull},
        {"atan2 range", digestOverRange(-10.0, 10.0, [](float x) { return paAtan2(x, 0.3f) + paAtan2(0.7f, x); }), 0x8526e66bfba1c1edull},
        {"exp bits", digestOverBits([](float x) { return paExp(x); }), 0xcba23a78d9dca691ull},
        {"exp range", digestOverRange(-105.0, 89.0, [](float x) { return paExp(x); }), 0xe936e8a578d5fef7ull},
        {"log bits", digestOverBits([](float x) { return paLog(x); }), 0xb0ea4bbed94d5a9bull},
        {"pow range", digestOverRange(0.0, 50.0, [](float x) { return paPow(x, 2.3f) + paPow(0.97f, x); }), 0x176b0e57a723715eull},
        {"pow bits", digestOverBits([](float x) { return paPow(1.0001f, x) + paPow(x, -0.7f); }), 0x13022233ba05dac0ull},
        {"exp double", digestOverRange(-50.0, 50.0, [](float x) { return paExp(double(x) * 14.0); }), 0xc9ae48f609c26df8ull},
        {"log double", digestOverBits([](float x) { return paLog(double(x) * 1e300); }), 0xd4e482ad4fa3f194ull},
    };
    bool all = true;
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.name;
        all = all && c.got == c.want;
    }
    if (!all) {
        for (const Case& c : cases)
            std::printf("        {\"%s\", ..., 0x%016llxull},\n", c.name, (unsigned long long)c.got);
    }
    // A few outputs by value, to read.
    EXPECT_EQ(elemBits(paSin(1.0f)), 0x3f576aa4u);
    EXPECT_EQ(elemBits(paSin(1e30f)), 0xbf4a89b0u);
    EXPECT_EQ(elemBits(paCos(1000.0f)), 0x3f0ff813u);
    EXPECT_EQ(elemBits(paTan(1.5f)), 0x41619f6bu);
    EXPECT_EQ(elemBits(paAcos(0.3f)), 0x3fa20fafu);
    EXPECT_EQ(elemBits(paAtan2(-2.0f, -3.0f)), 0xc0236e05u);
    EXPECT_EQ(elemBits(paExp(-1.5f)), 0x3e647c3cu);
    EXPECT_EQ(elemBits(paLog(10.0f)), 0x40135d8eu);
    EXPECT_EQ(elemBits(paPow(0.98f, 0.5f)), 0x3f7d6d55u);
}
