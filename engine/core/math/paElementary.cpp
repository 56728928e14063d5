#include "engine/core/math/paElementary.h"

#include <bit>
#include <cmath>
#include <limits>

// Written from the functions' series and the classic minimax kernels (the
// rational exp and the log and arc tangent polynomials of fdlibm), with
// Cody-Waite range reduction. Every operation is an IEEE basic one in
// double, so the bits depend only on the inputs. A NaN made here is the one
// constant below: the processor's default NaN differs between x86-64 (sign
// set) and aarch64, and a NaN argument is handed back as it came.
namespace paElementaryDetail {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr float kNaNF = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kFloatMax = std::numeric_limits<float>::max();

// Adding and subtracting 1.5 * 2^52 rounds |t| < 2^51 to the nearest integer.
constexpr double kRoundMagic = 6755399441055744.0;

constexpr double kPi = 3.14159265358979311600e+00;
constexpr double kHalfPi = 1.57079632679489655800e+00;
constexpr double kQuarterPi = 7.85398163397448278999e-01;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
// pi/2 in two parts: the first 33 bits, so that k * kPio2Hi is exact for
// k < 2^20, and the rest.
constexpr double kPio2Hi = 1.57079632673412561417e+00;
constexpr double kPio2Lo = 6.07710050650619224932e-11;

constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;

// 2/pi in binary, 32 bits a word, after one zero word so that a window may
// start before the binary point.
constexpr uint32_t kTwoOverPiBits[] = {
    0x00000000, 0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599,
    0x3C439041, 0xFE5163AB, 0xDEBBC561, 0xB7246E3A, 0x424DD2E0,
};

inline double pow2(int n) { return std::bit_cast<double>(uint64_t(n + 1023) << 52); }

// y * 2^k, rounded once even when the result is subnormal.
inline double scaleByPow2(double y, int k)
{
    if (k > 1023)
        return y * pow2(1023) * pow2(k - 1023);
    if (k < -1021)
        return y * pow2(k + 1000) * pow2(-1000);
    return y * pow2(k);
}

struct ReducedAngle {
    double r;          // in about [-pi/4, pi/4]
    uint32_t quadrant; // x = r + quadrant * pi/2 (mod 2 pi)
};

// a * 2/pi mod 4 from a 96-bit window of 2/pi's bits: for a = m * 2^e (m
// an integer below 2^24) the bits before the window add multiples of 4 and
// those after it less than 2^-70 of a quadrant.
[[gnu::noinline]] ReducedAngle reduceLarge(float a)
{
    const uint32_t bits = std::bit_cast<uint32_t>(a);
    const int e = int(bits >> 23) - 150;
    const unsigned __int128 m = (bits & 0x7fffffu) | 0x800000u;
    // The window starts at 2/pi's bit e - 1 (bit 1 is the first after the
    // point), bit 32 + e - 2 of the table.
    const int start = 30 + e;
    const int word = start / 32;
    const int shift = start % 32;
    unsigned __int128 w = 0;
    for (int i = 0; i < 4; ++i)
        w = (w << 32) | kTwoOverPiBits[word + i];
    w = (w << shift) >> 32; // the 96 bits of the window
    const unsigned __int128 mask96 = (unsigned __int128)1 << 96;
    // p * 2^-94 is a * 2/pi mod 4; rounding it to the nearest quadrant.
    const unsigned __int128 p = (m * w + ((unsigned __int128)1 << 93)) & (mask96 - 1);
    const uint32_t quadrant = uint32_t(p >> 94);
    const __int128 fraction = __int128(p & (((unsigned __int128)1 << 94) - 1)) - ((__int128)1 << 93);
    const double f = double(int64_t(fraction >> 31)) * 0x1p-63; // in quadrants
    return {f * kHalfPi, quadrant};
}

// a >= 0 and finite.
inline ReducedAngle reduce(float a)
{
    if (a < 0.78539816f)
        return {double(a), 0};
    if (a < 524288.0f) {
        const double x = a;
        const double k = (x * kTwoOverPi + kRoundMagic) - kRoundMagic;
        return {(x - k * kPio2Hi) - k * kPio2Lo, uint32_t(int32_t(k)) & 3u};
    }
    return reduceLarge(a);
}

// Taylor series on |r| <= pi/4, evaluated in Estrin's order: the terms left
// out are below 1e-11 of the result (sine) and 6e-13 (cosine), under 2e-4 of
// a float's ulp.
constexpr double kS1 = -1.0 / 6.0;
constexpr double kS2 = 1.0 / 120.0;
constexpr double kS3 = -1.0 / 5040.0;
constexpr double kS4 = 1.0 / 362880.0;
constexpr double kS5 = -1.0 / 39916800.0;
constexpr double kS6 = 1.0 / 6227020800.0;
constexpr double kC1 = -1.0 / 2.0;
constexpr double kC2 = 1.0 / 24.0;
constexpr double kC3 = -1.0 / 720.0;
constexpr double kC4 = 1.0 / 40320.0;
constexpr double kC5 = -1.0 / 3628800.0;
constexpr double kC6 = 1.0 / 479001600.0;

// z = r^2, w = z^2.
inline double sinKernel(double r, double z, double w)
{
    return r + r * z * ((kS1 + z * kS2) + w * ((kS3 + z * kS4) + w * (kS5 + z * kS6)));
}
inline double cosKernel(double z, double w) { return 1.0 + z * ((kC1 + z * kC2) + w * ((kC3 + z * kC4) + w * (kC5 + z * kC6))); }

// atan(i/16), i = 0..16.
constexpr double kAtanSixteenths[] = {
    0.0, 0.06241880999595735, 0.12435499454676144, 0.18534794999569476, 0.24497866312686414, 0.3028848683749714,
    0.35877067027057225, 0.4124104415973873, 0.4636476090008061, 0.5123894603107377, 0.5585993153435624,
    0.6022873461349642, 0.6435011087932844, 0.6823165548747481, 0.7188299996216245, 0.7531512809621944,
    0.7853981633974483,
};

// atan(num / den) for 0 <= num <= den, den > 0, both within the float range:
// about the nearest c = i/16, atan(q) = atan(c) + atan(t) with
// t = (num - c den) / (den + c num), |t| <= 1/32, and atan(t)'s series to
// t^11 (the rest below 1e-19 of t). The index's float quotient only picks c.
inline double atanRatio(double num, double den)
{
    const int i = int((float(num) / float(den)) * 16.0f + 0.5f);
    const double c = double(i) * 0.0625;
    const double t = (num - c * den) / (den + c * num);
    const double z = t * t;
    const double w = z * z;
    const double p = (-1.0 / 3.0 + z * 0.2) + w * ((-1.0 / 7.0 + z * (1.0 / 9.0)) + w * (-1.0 / 11.0));
    return kAtanSixteenths[i] + (t + t * z * p);
}

// The angle of (x, y) for x, y >= 0, finite, not both 0.
inline double angleOfQuadrant(double y, double x) { return y <= x ? atanRatio(y, x) : kHalfPi - atanRatio(x, y); }

// exp for |x| <= 150: x = (32k + j) ln2/32 + r, |r| <= ln2/64, and
// e^x = 2^k 2^(j/32) e^r, e^r's series to r^5 (the rest below 3e-15).
constexpr double kExp2Table[] = {
    1.0, 1.0218971486541166, 1.0442737824274138, 1.0671404006768237, 1.0905077326652577, 1.1143867425958924,
    1.1387886347566916, 1.1637248587775775, 1.189207115002721, 1.215247359980469, 1.241857812073484,
    1.2690509571917332, 1.2968395546510096, 1.3252366431597413, 1.3542555469368927, 1.383909881963832,
    1.4142135623730951, 1.4451808069770467, 1.4768261459394993, 1.5091644275934228, 1.5422108254079407,
    1.5759808451078865, 1.6104903319492543, 1.645755478153965, 1.681792830507429, 1.718619298122478,
    1.7562521603732995, 1.7947090750031072, 1.8340080864093424, 1.8741676341103, 1.9152065613971474,
    1.9571441241754002,
};

inline double expNarrow(double x)
{
    const double n = (x * (32.0 * kInvLn2) + kRoundMagic) - kRoundMagic;
    const int ni = int(n);
    const double r = (x - n * (kLn2Hi / 32.0)) - n * (kLn2Lo / 32.0);
    const double r2 = r * r;
    const double p = (1.0 + r) + r2 * ((0.5 + r * (1.0 / 6.0)) + r2 * (1.0 / 24.0 + r * (1.0 / 120.0)));
    return kExp2Table[ni & 31] * p * pow2(ni >> 5);
}

// log of a float x > 0, finite: x = 2^k z with z in [0.699, 1.398), split
// into 64 parts; z / c_i = 1 + r exactly (1/c_i has 20 bits), |r| <= 2^-7, and
// log(x) = k ln2 + log(c_i) + log1p(r), log1p(r)'s series to r^7 (the rest
// below 3e-17 of r). The part holding 1 has c = 1, so log(x) near 1 keeps its
// relative precision.
constexpr double kLogInvC[] = {
    1.4222221374511719, 1.4065933227539062, 1.3913040161132812, 1.3763446807861328, 1.3617019653320312,
    1.3473682403564453, 1.333333969116211,  1.3195877075195312, 1.306121826171875,  1.292928695678711,
    1.2800006866455078, 1.2673263549804688, 1.2549018859863281, 1.2427177429199219, 1.2307701110839844,
    1.2190475463867188, 1.2075462341308594, 1.1962623596191406, 1.1851844787597656, 1.1743125915527344,
    1.1636371612548828, 1.1531524658203125, 1.1428565979003906, 1.1327438354492188, 1.1228065490722656,
    1.1130428314208984, 1.1034488677978516, 1.0940170288085938, 1.0847454071044922, 1.0756301879882812,
    1.0666675567626953, 1.057851791381836,  1.0491809844970703, 1.0406513214111328, 1.0322589874267578,
    1.0240001678466797, 1.0158729553222656, 1.00787353515625,   1.0,                0.9846153259277344,
    0.9696969985961914, 0.9552240371704102, 0.9411764144897461, 0.9275360107421875, 0.9142856597900391,
    0.9014081954956055, 0.8888893127441406, 0.8767127990722656, 0.8648653030395508, 0.8533334732055664,
    0.8421049118041992, 0.8311691284179688, 0.8205127716064453, 0.8101263046264648, 0.8000001907348633,
    0.7901229858398438, 0.7804880142211914, 0.7710847854614258, 0.7619047164916992, 0.7529411315917969,
    0.7441864013671875, 0.7356319427490234, 0.7272729873657227, 0.7191009521484375,
};
// log(c_i) = -log(1/c_i).
constexpr double kLogC[] = {
    -0.35222053398470554, -0.3411706977981206,  -0.33024144845196934, -0.3194312028999425,  -0.30873536244031663,
    -0.2981532382086166,  -0.2876825492888254,  -0.27731934502087735, -0.26706230841177336, -0.2569099518489235,
    -0.24686061437318488, -0.23690944905508943, -0.22705739103069952, -0.2173007094456957,  -0.207640080033726,
    -0.19806985415744724, -0.18859039494686775, -0.17920199570167605, -0.16989844074877208, -0.16068294793443852,
    -0.15155058358038093, -0.14249946656065765, -0.13353091578725074, -0.12464286243970299, -0.11583139829252123,
    -0.10709755441091168, -0.09844060925491162, -0.0898562695172145,  -0.0813453116283524,  -0.07290671120344124,
    -0.06453935560224987, -0.05624023986338186, -0.048009845034934905, -0.03984678771532364, -0.03174959238385225,
    -0.023716690530075742, -0.015748297363492616, -0.007842700623754003, 0.0,                 0.015504246140611806,
    0.030771628864431744, 0.0458093721185345,   0.06062468142108139,  0.07522365965619505,  0.08961221829433369,
    0.10379707680374632,  0.11778255881933894,  0.13157582134706017,  0.14518150320514564,  0.15860486626387887,
    0.1718506741592597,   0.1849219808662073,   0.19782580293456642,  0.21056511183411583,  0.22314331289565909,
    0.2355666673593923,   0.24783589568371575,  0.25995694329180835,  0.2719337750882883,   0.28376823273529117,
    0.2954637360567914,   0.3070253631205119,   0.3184533734907299,   0.3297535247910755,
};
constexpr double kLn2 = 0.6931471805599453;

inline double logOfFloat(float x)
{
    uint32_t bits = std::bit_cast<uint32_t>(x);
    int k = 0;
    if (bits < 0x00800000u) { // subnormal
        bits = std::bit_cast<uint32_t>(x * 0x1p23f);
        k = -23;
    }
    const uint32_t offset = bits - 0x3f330000u;
    k += int32_t(offset) >> 23;
    const uint32_t i = (offset >> 17) & 63u;
    const double z = std::bit_cast<float>(bits - (offset & 0xff800000u));
    const double r = z * kLogInvC[i] - 1.0;
    const double r2 = r * r;
    const double p =
        r + r2 * ((-0.5 + r * (1.0 / 3.0)) + r2 * ((-0.25 + r * 0.2) + r2 * (-1.0 / 6.0 + r * (1.0 / 7.0))));
    return (double(k) * kLn2 + kLogC[i]) + p;
}

// The rational exp of fdlibm: below 1 ulp.
constexpr double kP1 = 1.66666666666666019037e-01;
constexpr double kP2 = -2.77777777770155933842e-03;
constexpr double kP3 = 6.61375632143793436117e-05;
constexpr double kP4 = -1.65339022054652515390e-06;
constexpr double kP5 = 4.13813679705723846039e-08;

double expDouble(double x)
{
    if (x != x)
        return x;
    if (x > 7.09782712893383973096e+02)
        return kInf;
    if (x < -7.45133219101941108420e+02)
        return 0.0;
    if (std::fabs(x) < 0x1p-28)
        return 1.0 + x;
    const double kd = (x * kInvLn2 + kRoundMagic) - kRoundMagic;
    const double hi = x - kd * kLn2Hi;
    const double lo = kd * kLn2Lo;
    const double r = hi - lo;
    const double t = r * r;
    const double c = r - t * (kP1 + t * (kP2 + t * (kP3 + t * (kP4 + t * kP5))));
    const double y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
    return scaleByPow2(y, int(kd));
}

// log(1 + f) = 2s + s R(s^2) with s = f / (2 + f), |f| < 0.42; R is fdlibm's.
constexpr double kLg1 = 6.666666666666735130e-01;
constexpr double kLg2 = 3.999999999940941908e-01;
constexpr double kLg3 = 2.857142874366239149e-01;
constexpr double kLg4 = 2.222219843214978396e-01;
constexpr double kLg5 = 1.818357216161805012e-01;
constexpr double kLg6 = 1.531383769920937332e-01;
constexpr double kLg7 = 1.479819860511658591e-01;
constexpr double kSqrt2 = 1.41421356237309514547e+00;

// x positive, finite and not 0.
double logPositive(double x)
{
    int k = 0;
    if (x < 0x1p-1022) {
        x *= 0x1p54;
        k = -54;
    }
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    k += int(bits >> 52) - 1023;
    double m = std::bit_cast<double>((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
    if (m > kSqrt2) {
        m *= 0.5;
        k += 1;
    }
    const double f = m - 1.0;
    const double dk = k;
    if (f == 0.0)
        return dk * kLn2Hi + dk * kLn2Lo;
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double w = z * z;
    const double t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
    const double t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
    const double r = t2 + t1;
    const double hfsq = 0.5 * f * f;
    if (k == 0)
        return f - (hfsq - s * (hfsq + r));
    return dk * kLn2Hi - ((hfsq - (s * (hfsq + r) + dk * kLn2Lo)) - f);
}

double logDouble(double x)
{
    if (x != x)
        return x;
    if (x < 0.0)
        return kNaN;
    if (x == 0.0)
        return -kInf;
    if (x == kInf)
        return x;
    return logPositive(x);
}

// 0 for a y that is not an integer, 1 for an even one, -1 for an odd one.
inline int integerParity(float y)
{
    const float a = std::fabs(y);
    if (a >= 16777216.0f)
        return 1; // every float from 2^24 up is even
    const int64_t n = int64_t(a);
    if (float(n) != a)
        return 0;
    return (n & 1) ? -1 : 1;
}


void sinCosF(float x, float* sine, float* cosine)
{
    const float a = std::fabs(x);
    if (!(a <= kFloatMax)) {
        *sine = *cosine = a != a ? x : kNaNF;
        return;
    }
    const ReducedAngle t = reduce(a);
    const double z = t.r * t.r;
    const double w = z * z;
    const double s = sinKernel(t.r, z, w);
    const double c = cosKernel(z, w);
    const bool odd = (t.quadrant & 1u) != 0;
    const double sv = odd ? c : s;
    const double cv = odd ? s : c;
    *sine = float(((t.quadrant & 2u) != 0) != std::signbit(x) ? -sv : sv);
    *cosine = float(((t.quadrant + 1u) & 2u) != 0 ? -cv : cv);
}

float sinF(float x)
{
    const float a = std::fabs(x);
    if (!(a <= kFloatMax))
        return a != a ? x : kNaNF;
    const ReducedAngle t = reduce(a);
    const double z = t.r * t.r;
    const double w = z * z;
    const double v = (t.quadrant & 1u) ? cosKernel(z, w) : sinKernel(t.r, z, w);
    return float(((t.quadrant & 2u) != 0) != std::signbit(x) ? -v : v);
}

float cosF(float x)
{
    const float a = std::fabs(x);
    if (!(a <= kFloatMax))
        return a != a ? x : kNaNF;
    const ReducedAngle t = reduce(a);
    const double z = t.r * t.r;
    const double w = z * z;
    const double v = (t.quadrant & 1u) ? sinKernel(t.r, z, w) : cosKernel(z, w);
    return float(((t.quadrant + 1u) & 2u) != 0 ? -v : v);
}

float tanF(float x)
{
    const float a = std::fabs(x);
    if (!(a <= kFloatMax))
        return a != a ? x : kNaNF;
    const ReducedAngle t = reduce(a);
    const double z = t.r * t.r;
    const double w = z * z;
    const double s = sinKernel(t.r, z, w);
    const double c = cosKernel(z, w);
    const double v = (t.quadrant & 1u) ? -c / s : s / c;
    return float(std::signbit(x) ? -v : v);
}

float asinF(float x)
{
    if (x != x)
        return x;
    const double a = std::fabs(double(x));
    if (a > 1.0)
        return kNaNF;
    if (a == 0.0)
        return x;
    // (1 - a)(1 + a) is exact for a float a.
    const double v = angleOfQuadrant(a, std::sqrt((1.0 - a) * (1.0 + a)));
    return float(x < 0.0f ? -v : v);
}

float acosF(float x)
{
    if (x != x)
        return x;
    const double d = x;
    const double a = std::fabs(d);
    if (a > 1.0)
        return kNaNF;
    const double v = angleOfQuadrant(std::sqrt((1.0 - a) * (1.0 + a)), a);
    return float(d < 0.0 ? kPi - v : v);
}

float atanF(float x)
{
    if (x != x)
        return x;
    const double a = std::fabs(double(x));
    // Up to 2^66 the reciprocal keeps atan(1/a); past it atan is pi/2 in float.
    const double v = a <= 1.0 ? atanRatio(a, 1.0) : a < 0x1p66 ? kHalfPi - atanRatio(1.0, a) : kHalfPi;
    return float(std::signbit(x) ? -v : v);
}

float atan2F(float y, float x)
{
    if (x != x)
        return x;
    if (y != y)
        return y;
    const double ay = std::fabs(double(y));
    const double ax = std::fabs(double(x));
    double v;
    if (ax == kInf)
        v = ay == kInf ? kQuarterPi : 0.0;
    else if (ay == kInf)
        v = kHalfPi;
    else if (ay == 0.0)
        v = 0.0;
    else
        v = angleOfQuadrant(ay, ax);
    if (std::signbit(x))
        v = kPi - v;
    return float(std::signbit(y) ? -v : v);
}

float expF(float x)
{
    if (x != x)
        return x;
    // e^x is beyond the float range outside [-104, 89]; in double it
    // is not, and its one rounding to float overflows or underflows right.
    if (x > 100.0f)
        return kInfF;
    if (x < -110.0f)
        return 0.0f;
    return float(expNarrow(double(x)));
}

float logF(float x)
{
    if (x != x)
        return x;
    if (x < 0.0f)
        return kNaNF;
    if (x == 0.0f)
        return -kInfF;
    if (x == kInfF)
        return x;
    return float(logOfFloat(x));
}

float powF(float x, float y)
{
    if (y == 0.0f || x == 1.0f)
        return 1.0f;
    if (x != x)
        return x;
    if (y != y)
        return y;
    const float ay = std::fabs(y);
    const float ax = std::fabs(x);
    if (ay == kInfF) {
        if (ax == 1.0f)
            return 1.0f; // (-1)^+-inf
        return (ax > 1.0f) == (y > 0.0f) ? kInfF : 0.0f;
    }
    const int parity = integerParity(y);
    const bool negate = std::signbit(x) && parity < 0;
    if (ax == 0.0f || ax == kInfF) {
        // 0^y and inf^y: 0 or infinity, signed for an odd y and a negative x.
        const bool large = (ax == 0.0f) == (y < 0.0f);
        const float v = large ? kInfF : 0.0f;
        return negate ? -v : v;
    }
    if (x < 0.0f && parity == 0)
        return kNaNF;
    // Within [-110, 100] |y log x| keeps every finite float result, and the
    // product's rounding there costs under 1e-14 of the result.
    const double e = double(y) * logOfFloat(ax);
    const double v = e > 100.0 ? kInf : e < -110.0 ? 0.0 : expNarrow(e);
    return float(negate ? -v : v);
}

} // namespace paElementaryDetail

void paSinCos(float x, float* sine, float* cosine) { paElementaryDetail::sinCosF(x, sine, cosine); }
float paSin(float x) { return paElementaryDetail::sinF(x); }
float paCos(float x) { return paElementaryDetail::cosF(x); }
float paTan(float x) { return paElementaryDetail::tanF(x); }
float paAsin(float x) { return paElementaryDetail::asinF(x); }
float paAcos(float x) { return paElementaryDetail::acosF(x); }
float paAtan(float x) { return paElementaryDetail::atanF(x); }
float paAtan2(float y, float x) { return paElementaryDetail::atan2F(y, x); }
float paExp(float x) { return paElementaryDetail::expF(x); }
double paExp(double x) { return paElementaryDetail::expDouble(x); }
float paLog(float x) { return paElementaryDetail::logF(x); }
double paLog(double x) { return paElementaryDetail::logDouble(x); }
float paPow(float x, float y) { return paElementaryDetail::powF(x, y); }
