/*
 * Provides scalar helpers for easing, clamping, bell curves, angles, quadratic roots and
 * repeatable noise, and publishes them to scripts. The calculations keep nothing between calls, so
 * their order does not matter. validFloat and validVec3 also request a debug break when they meet
 * a non-finite value. Registration uses small wrappers where the script signature differs from the
 * native one.
 */
#include "engine/core/math/scalar/paScalarMath.h"

#include "engine/core/base/paDebugBreak.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/math/geometry/paIntersection.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>

vec2 accelerate2(const vec2& from, const vec2& to, float a, float b)
{
    const vec2 d = to - from;
    const float g = vec2Length(d);
    if (g < kGeometryEpsilon)
        return to;
    // The step a * b as a fraction of the remaining distance; from 1 upwards it would reach or
    // pass the target. From (0, 0) to (10, 0) with a = 4 and b = 0.5, f is 0.2 and the result (2,
    // 0).
    const float f = a * b / g;
    if (f >= 1.0f)
        return to;
    return from + d * f;
}

double gaussian(float x, float mean, float sigma)
{
    const double d = double(x) - double(mean);
    const double s = double(sigma);
    return paExp(-(d * d) / (2.0 * s * s)) / (s * 2.5066283);
}

double solveGaussianForY(float a, float b, float c) { return double(a) * paExp(-(double(c) * double(c)) / double(b)); }

// Inverts solveGaussianForY and returns the non-negative solution. With b positive, c / a must lie
// above 0 and not exceed 1 for a real finite result.
double solveGaussianForX(float a, float b, float c) { return std::sqrt(-paLog(double(c) / double(a)) * double(b)); }

int64_t truncateToInt64(double v)
{
    // Written as a negated range test so that NaN also takes this exit; converting an
    // unrepresentable value would be undefined.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
        return INT64_MIN;
    return int64_t(v);
}

// Rounds a up to a multiple of b, which must be a power of two: align(13, 8) is 20 with the low
// three bits cleared, 16.
int32_t align(int32_t a, int32_t b) { return int32_t((uint32_t(a) + uint32_t(b) - 1u) & (0u - uint32_t(b))); }

float distanceFromValue(float a, float b)
{
    // Values above b are mirrored back below it: a = 12 with b = 10 gives 8. The result peaks at b
    // and is cut off at 0.
    const float v = a <= b ? a : b - (a - b);
    return v < 0.0f ? 0.0f : v;
}

float lerp1(float t, float a, float b)
{
    // Unlike lerp2 and lerp3, t is clamped, so the result does not extrapolate.
    if (t < 0.0f)
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;
    return a + (b - a) * t;
}

float rlerp1(float x, float lo, float hi)
{
    if (x < lo)
        return 0.0f;
    if (x > hi)
        return 1.0f;
    return (x - lo) / (hi - lo);
}

float clamp1(float x, float lo, float hi)
{
    if (x > hi)
        x = hi;
    // Tested last, so lo wins when the bounds cross.
    if (lo > x)
        x = lo;
    return x;
}

float wrap1(float x, float lo, float hi)
{
    const float d = x - lo;
    const float r = hi - lo;
    // floor rather than truncation brings values below lo into range as well: -30 in 0 to 360
    // gives -30 + 360 = 330.
    return lo + (d - std::floor(d / r) * r);
}

float smoothstep(float x) { return x * x * (3.0f - 2.0f * x); }

float smoothstepDifferential(float x) { return 6.0f * x * (1.0f - x); }

float angleDiff(float a, float b)
{
    const float c = std::fabs(a - b);
    // The direct difference goes the long way round, so negative angles move up a turn: 170 and
    // -170 compare as 170 and 190, 20 apart. Inputs are expected within -180 to 180.
    if (c >= 180.0f) {
        const float a2 = a < 0.0f ? a + 360.0f : a;
        const float b2 = b < 0.0f ? b + 360.0f : b;
        return std::fabs(a2 - b2);
    }
    return c;
}

bool calculateQuadraticRoot(float a, float b, float c, float* first, float* second)
{
    const float d = b * b - 4.0f * a * c;
    if (d < 0.0f)
        return false;
    // a must not be 0. For positive a the smaller root comes first: 1, -3, 2 gives 1 and 2. The
    // outputs stay untouched when there is no real root.
    const float e = std::sqrt(d);
    *first = (-b - e) / (2.0f * a);
    *second = (e - b) / (2.0f * a);
    return true;
}

double noiseInt(int32_t n)
{
    // Unsigned arithmetic: the hash relies on 32-bit wrap-around.
    const uint32_t u = uint32_t(n);
    const uint32_t x = u ^ (u << 17);
    // The mask leaves 31 bits, so v / 2^30 is at least 0 and below 2, and the result lies between
    // -1 and 1.
    const uint32_t v = (x * (x * x * 16127u + 514229u) - 771171059u) & 0x7fffffffu;
    return 1.0 - double(v) / 1073741824.0;
}

// Rows are 57 apart in one sequence, so (57, 0) and (0, 1) share a value.
double noise2D(int32_t x, int32_t y) { return noiseInt(int32_t(uint32_t(x) + uint32_t(y) * 57u)); }

double rangedNoise(int32_t n, float lo, float hi)
{
    return double(lo) + (noiseInt(n) + 1.0) * 0.5 * (double(hi) - double(lo));
}

bool validFloat(float v)
{
    if (std::isfinite(v))
        return true;
    requestDebugBreak();
    return false;
}

bool validVec3(const vec3& v)
{
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
        return true;
    requestDebugBreak();
    return false;
}

bool validVec2(const vec2&) { return true; }

// ---------------------------------------------------------------- Lua functions

namespace {

// Two numbers, or one nil when the roots are not real.
paLuaOptional<std::tuple<float, float>> calculateQuadraticRootLua(float a, float b, float c)
{
    paLuaOptional<std::tuple<float, float>> roots;
    roots.present = calculateQuadraticRoot(a, b, c, &std::get<0>(roots.value), &std::get<1>(roots.value));
    return roots;
}

// The label names the checked value for a reader of the script; it is read
// (interned) and released unused.
template <class T, bool (*Valid)(T)>
bool validLabelled(paString, T v)
{
    return Valid(v);
}

} // namespace

void luaRegisterScalarMath(paLuaTableScope& scope)
{
    const paLuaFunctionEntry functions[] = {
        PA_LUA_FUNCTION(accelerate2), PA_LUA_FUNCTION(gaussian), PA_LUA_FUNCTION(align),
        PA_LUA_FUNCTION(distanceFromValue), PA_LUA_FUNCTION(lerp1), PA_LUA_FUNCTION(rlerp1), PA_LUA_FUNCTION(clamp1),
        PA_LUA_FUNCTION(wrap1), PA_LUA_FUNCTION(smoothstep), PA_LUA_FUNCTION(smoothstepDifferential),
        PA_LUA_FUNCTION(angleDiff), luaFunctionEntry("calculateQuadraticRoot", &calculateQuadraticRootLua),
        PA_LUA_FUNCTION(solveGaussianForY), PA_LUA_FUNCTION(solveGaussianForX), PA_LUA_FUNCTION(noise),
        PA_LUA_FUNCTION(noise2D), PA_LUA_FUNCTION(rangedNoise),
        luaFunctionEntry("validFloat", &validLabelled<float, validFloat>),
        luaFunctionEntry("validVec3", &validLabelled<const vec3&, validVec3>),
        luaFunctionEntry("validVec2", &validLabelled<const vec2&, validVec2>),
    };
    luaAddFunctions(scope, functions);
    luaAddIntersectionScalarFunctions(scope);
}
