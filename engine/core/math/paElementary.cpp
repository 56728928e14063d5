#include "engine/core/math/paElementary.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// The float forms: range reduction (Cody-Waite, or for large angles an exact
// window of 2/pi's bits), small tables (2^(j/32), 128 logarithms, atan(i/16))
// and the functions' series, all in double. The double forms are fdlibm's
// rational exp and log polynomial. Every operation is an IEEE basic one, so
// the bits depend only on the inputs.
// A NaN made here is the one constant below: the processors' default NaNs
// differ (x86-64 sets the sign, aarch64 does not), and a NaN argument is
// handed back as it came.
namespace paElementaryDetail {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr float kFloatMax = std::numeric_limits<float>::max();


constexpr double kQuarterPi = 7.85398163397448278999e-01;

constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kLn2 = 0.6931471805599453;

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


// x finite. Reducing -x gives -r and -quadrant (mod 4) exactly, so the
// functions keep their symmetry bit for bit.
inline ReducedAngle reduce(float x)
{
    const float a = std::fabs(x);
    if (a < 524288.0f)
        return reduceCodyWaite(x);
    const ReducedAngle t = reduceLarge(a);
    return std::signbit(x) ? ReducedAngle{-t.r, (0u - t.quadrant) & 3u} : t;
}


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

// a + b v for a choice made by table: v itself, or pi/2 - v, or pi - v
// (exact: 0 + v, a + -v).
constexpr double kAngleFromHalfTurn[2][2] = {{0.0, 1.0}, {kPi, -1.0}};
constexpr double kAngleFromQuarterTurn[2][2] = {{0.0, 1.0}, {kHalfPi, -1.0}};
// Signs and choices of angle are table lookups rather than branches: the
// arguments' signs and ranges are as good as random, and a mispredicted
// branch costs more than the work.
constexpr double kSign[2] = {1.0, -1.0};

// The angle of (x, y) for x, y >= 0, finite, not both 0.
inline double angleOfQuadrant(double y, double x)
{
    const double* f = kAngleFromQuarterTurn[y > x];
    return f[0] + f[1] * atanRatio(y < x ? y : x, y < x ? x : y);
}


// exp for |x| <= 150: x = (32k + j) ln2/32 + r, |r| <= ln2/64, and
// e^x = 2^k 2^(j/32) e^r, e^r's series to r^4 (the rest below 2e-12).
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
    // n = 32k + j in the low bits of the rounding sum (its mantissa is
    // 2^51 + n), read without a conversion.
    const double shifted = x * (32.0 * kInvLn2) + kRoundMagic;
    const int32_t ni = int32_t(uint32_t(std::bit_cast<uint64_t>(shifted)));
    const double n = shifted - kRoundMagic;
    // One constant: for |x| <= 150 the rounding of n ln2/32 costs under 2e-14.
    const double r = x - n * (kLn2 / 32.0);
    const double r2 = r * r;
    const double p = (1.0 + r) + r2 * ((0.5 + r * (1.0 / 6.0)) + r2 * (1.0 / 24.0));
    // 2^k 2^(j/32) by adding k to the table entry's exponent: a normal
    // double for every k here, so the product rounds as T p 2^k would.
    const uint64_t scaleBits = std::bit_cast<uint64_t>(kExp2Table[ni & 31]) + (uint64_t(int64_t(ni >> 5)) << 52);
    return std::bit_cast<double>(scaleBits) * p;
}

// log of a float x > 0, finite: x = 2^k z with z in [0.701, 1.402), split
// into 128 parts; z / c_i = 1 + r exactly (1/c_i has 20 bits), |r| <= 2^-8,
// and log(x) = k ln2 + log(c_i) + log1p(r), log1p(r)'s series to r^5 (the
// rest below 2e-13 of r). The part holding 1 has c = 1, so log(x) near 1
// keeps its relative precision.
constexpr double kLogInvC[] = {
    1.4222221374511719, 1.4143638610839844, 1.4065933227539062, 1.3989067077636719, 1.3913040161132812,
    1.3837833404541016, 1.3763446807861328, 1.3689842224121094, 1.3617019653320312, 1.3544979095458984,
    1.3473682403564453, 1.3403148651123047, 1.333333969116211, 1.326425552368164, 1.3195877075195312,
    1.3128204345703125, 1.306121826171875, 1.2994918823242188, 1.292928695678711, 1.2864322662353516,
    1.2800006866455078, 1.2736320495605469, 1.2673263549804688, 1.2610836029052734, 1.2549018859863281,
    1.2487812042236328, 1.2427177429199219, 1.236715316772461, 1.2307701110839844, 1.2248802185058594,
    1.2190475463867188, 1.2132701873779297, 1.2075462341308594, 1.2018775939941406, 1.1962623596191406,
    1.1906986236572266, 1.1851844787597656, 1.1797237396240234, 1.1743125915527344, 1.1689491271972656,
    1.1636371612548828, 1.1583709716796875, 1.1531524658203125, 1.1479816436767578, 1.1428565979003906,
    1.137777328491211, 1.1327438354492188, 1.1277542114257812, 1.1228065490722656, 1.1179046630859375,
    1.1130428314208984, 1.108224868774414, 1.1034488677978516, 1.0987129211425781, 1.0940170288085938,
    1.0893611907958984, 1.0847454071044922, 1.080169677734375, 1.0756301879882812, 1.0711288452148438,
    1.0666675567626953, 1.0622406005859375, 1.057851791381836, 1.053497314453125, 1.0491809844970703,
    1.0448970794677734, 1.0406513214111328, 1.03643798828125, 1.0322589874267578, 1.0281124114990234,
    1.0240001678466797, 1.0199203491210938, 1.0158729553222656, 1.0118579864501953, 1.00787353515625,
    1.0039215087890625, 1.0, 0.99224853515625, 0.9846153259277344, 0.9770994186401367, 0.9696969985961914,
    0.9624061584472656, 0.9552240371704102, 0.9481477737426758, 0.9411764144897461, 0.9343061447143555,
    0.9275360107421875, 0.920863151550293, 0.9142856597900391, 0.907801628112793, 0.9014081954956055,
    0.8951053619384766, 0.8888893127441406, 0.8827590942382812, 0.8767127990722656, 0.8707485198974609,
    0.8648653030395508, 0.8590602874755859, 0.8533334732055664, 0.847681999206543, 0.8421049118041992,
    0.8366012573242188, 0.8311691284179688, 0.8258066177368164, 0.8205127716064453, 0.8152866363525391,
    0.8101263046264648, 0.8050317764282227, 0.8000001907348633, 0.7950305938720703, 0.7901229858398438,
    0.7852764129638672, 0.7804880142211914, 0.7757577896118164, 0.7710847854614258, 0.7664670944213867,
    0.7619047164916992, 0.7573966979980469, 0.7529411315917969, 0.7485380172729492, 0.7441864013671875,
    0.7398843765258789, 0.7356319427490234, 0.7314281463623047, 0.7272729873657227, 0.7231636047363281,
    0.7191009521484375, 0.7150840759277344,
};
// log(c_i) = -log(1/c_i).
constexpr double kLogC[] = {
    -0.35222053398470554, -0.34667986187062055, -0.3411706977981206, -0.3356910085160388, -0.33024144845196934,
    -0.32482129902622064, -0.3194312028999425, -0.3140690213400526, -0.30873536244031663, -0.30343083920176894,
    -0.2981532382086166, -0.29290456032516826, -0.2876825492888254, -0.282487769664606, -0.27731934502087735,
    -0.2721778263111691, -0.26706230841177336, -0.2619733283113079, -0.2569099518489235, -0.25187270171145326,
    -0.24686061437318488, -0.24187270033324643, -0.23690944905508943, -0.23197135367905994, -0.22705739103069952,
    -0.2221680390356957, -0.2173007094456957, -0.2124589268856375, -0.207640080033726, -0.20284305840429173,
    -0.19806985415744724, -0.19331934825639827, -0.18859039494686775, -0.1838849956480346, -0.17920199570167605,
    -0.17454021356370578, -0.16989844074877208, -0.1652802921047588, -0.16068294793443852, -0.1561051633199455,
    -0.15155058358038093, -0.1470146833571631, -0.14249946656065765, -0.13800530794092783, -0.13353091578725074,
    -0.12907664739429275, -0.12464286243970299, -0.12022823166054053, -0.11583139829252123, -0.11145609657620041,
    -0.10709755441091168, -0.10275951789090829, -0.09844060925491162, -0.09413942304744316, -0.0898562695172145,
    -0.08559146094871574, -0.0813453116283524, -0.07711813780910998, -0.07290671120344124, -0.0687130878850236,
    -0.06453935560224987, -0.06038045138426093, -0.05624023986338186, -0.05211540509238863, -0.048009845034934905,
    -0.043918392018873625, -0.03984678771532364, -0.03578982310706679, -0.03174959238385225, -0.027724510761951184,
    -0.023716690530075742, -0.019724535150100534, -0.015748297363492616, -0.011788231423486329, -0.007842700623754003,
    -0.003913839716489777, 0.0, 0.007781663605010433, 0.015504246140611806, 0.023166873017036804,
    0.030771628864431744, 0.038318715290535765, 0.0458093721185345, 0.05324490939966189, 0.06062468142108139,
    0.06795111639402744, 0.07522365965619505, 0.082443840574443, 0.08961221829433369, 0.09672939549057928,
    0.10379707680374632, 0.11081384479978433, 0.11778255881933894, 0.12470294205929815, 0.13157582134706017,
    0.13840206953941092, 0.14518150320514564, 0.1519161761363017, 0.15860486626387887, 0.16524971445634853,
    0.1718506741592597, 0.17840771707746486, 0.1849219808662073, 0.19139465183397358, 0.19782580293456642,
    0.2042155265275298, 0.21056511183411583, 0.21687352851876548, 0.22314331289565909, 0.22937468221030125,
    0.2355666673593923, 0.2417195047535639, 0.24783589568371575, 0.25391493430951934, 0.25995694329180835,
    0.2659635112442357, 0.2719337750882883, 0.2778681231779638, 0.28376823273529117, 0.2896332851324621,
    0.2954637360567914, 0.3012613529299038, 0.3070253631205119, 0.31275629114935233, 0.3184533734907299,
    0.324119796479812, 0.3297535247910755, 0.3353551544910218,
};

inline double logOfFloat(float x)
{
    uint32_t bits = std::bit_cast<uint32_t>(x);
    int k = 0;
    if (bits < 0x00800000u) { // subnormal
        bits = std::bit_cast<uint32_t>(x * 0x1p23f);
        k = -23;
    }
    const uint32_t offset = bits - 0x3f338000u;
    k += int32_t(offset) >> 23;
    const uint32_t i = (offset >> 16) & 127u;
    const double z = std::bit_cast<float>(bits - (offset & 0xff800000u));
    const double r = z * kLogInvC[i] - 1.0;
    const double r2 = r * r;
    const double p = r + r2 * ((-0.5 + r * (1.0 / 3.0)) + r2 * (-0.25 + r * 0.2));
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

// The logarithm's special values, shared by both widths: a NaN handed back,
// NaN below 0, -infinity at 0 and infinity at infinity; core(x) otherwise.
template <class T, class Core>
inline T logOf(T x, Core core)
{
    if (x != x)
        return x;
    if (x < T(0))
        return std::numeric_limits<T>::quiet_NaN();
    if (x == T(0))
        return -std::numeric_limits<T>::infinity();
    if (x == std::numeric_limits<T>::infinity())
        return x;
    return T(core(x));
}

double logDouble(double x) { return logOf(x, logPositive); }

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
    if (!(std::fabs(x) <= kFloatMax)) {
        *sine = *cosine = x != x ? x : kNaNF;
        return;
    }
    if (x == 0.0f) { // the factor would lose the sign of -0
        *sine = x;
        *cosine = 1.0f;
        return;
    }
    const ReducedAngle t = reduce(x);
    *sine = float(sinOfQuadrant(t.r, t.quadrant));
    *cosine = float(sinOfQuadrant(t.r, t.quadrant + 1u));
}


// The sine of x + turns pi/2: the sine of x for 0 turns, its cosine for 1.
float sinTurned(float x, uint32_t turns)
{
    if (smallNonZeroAngle(x)) {
        const ReducedAngle t = reduceCodyWaite(x);
        return float(sinOfQuadrant(t.r, t.quadrant + turns));
    }
    if (!(std::fabs(x) <= kFloatMax))
        return x != x ? x : kNaNF;
    if (x == 0.0f)
        return turns == 0 ? x : 1.0f; // the factor would lose the sign of -0
    const ReducedAngle t = reduce(x);
    return float(sinOfQuadrant(t.r, t.quadrant + turns));
}

float tanF(float x)
{
    if (!(std::fabs(x) <= kFloatMax))
        return x != x ? x : kNaNF;
    if (x == 0.0f)
        return x;
    const ReducedAngle t = reduce(x);
    return float(sinOfQuadrant(t.r, t.quadrant) / sinOfQuadrant(t.r, t.quadrant + 1u));
}


float atanF(float x)
{
    if (x != x)
        return x;
    const double a = std::fabs(double(x));
    // Past 2^66 atan is pi/2 in float (and the index's float quotient would
    // leave the float range).
    const double v = a < 0x1p66 ? angleOfQuadrant(a, 1.0) : kHalfPi;
    return float(kSign[std::signbit(x)] * v);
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
    const double* f = kAngleFromHalfTurn[std::signbit(x)];
    return float(kSign[std::signbit(y)] * (f[0] + f[1] * v));
}

float expF(float x)
{
    if (x != x)
        return x;
    // e^x is beyond the float range outside [-104, 89]; in double it
    // is not, and its one rounding to float overflows or underflows right.
    const float clamped = x < -120.0f ? -120.0f : (x > 120.0f ? 120.0f : x);
    return float(expNarrow(double(clamped)));
}

float logF(float x)
{
    // Positive, normal and finite first: one test instead of the special values'.
    if (std::bit_cast<uint32_t>(x) - 0x00800000u < 0x7f000000u)
        return float(logOfFloat(x));
    return logOf(x, logOfFloat);
}

float powF(float x, float y)
{
    // The common case first: x positive, normal and finite, y finite (1^y and
    // x^0 come out 1 here too). |y log x| beyond [-120, 120] only over- or
    // underflows, and there the product's rounding costs under 1e-14 of the
    // result.
    const uint32_t xBits = std::bit_cast<uint32_t>(x);
    if (xBits - 0x00800000u < 0x7f000000u && std::fabs(y) <= kFloatMax) {
        double e = double(y) * logOfFloat(x);
        e = e < -120.0 ? -120.0 : e;
        e = e > 120.0 ? 120.0 : e;
        return float(expNarrow(e));
    }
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
    // A subnormal x, or a negative one with an integer y.
    double e = double(y) * logOfFloat(ax);
    e = e < -120.0 ? -120.0 : e;
    e = e > 120.0 ? 120.0 : e;
    return float(kSign[negate] * expNarrow(e));
}

} // namespace paElementaryDetail

float paTan(float x) { return paElementaryDetail::tanF(x); }
float paAtan(float x) { return paElementaryDetail::atanF(x); }
float paAtan2(float y, float x) { return paElementaryDetail::atan2F(y, x); }
float paExp(float x) { return paElementaryDetail::expF(x); }
double paExp(double x) { return paElementaryDetail::expDouble(x); }
float paLog(float x) { return paElementaryDetail::logF(x); }
double paLog(double x) { return paElementaryDetail::logDouble(x); }
float paPow(float x, float y) { return paElementaryDetail::powF(x, y); }
