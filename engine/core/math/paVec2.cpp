#include "engine/core/math/paVector.h"

#include "engine/core/math/paElementary.h"
#include "engine/core/math/detail/paMathDetail.h"
#include "engine/core/math/paMathText.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>


int32_t toText(char* out, int32_t capacity, const vec2& v)
{
    return formatMathText(out, capacity, "%.3f, %.3f", double(v.x), double(v.y));
}

vec2 vec2::fromAngle(float degrees)
{
    vec2 r;
    rotateVec2Degrees(&r, YAxis(), degrees);
    return r;
}

vec3 vec2::tovec3(float height) const { return {x, height, y}; }

bool vec2::isNormal() const { return std::fabs(x * x + y * y - 1.0f) < 0.01f; }

float vec2::toAngle() const
{
    const float r = paAcos(paMathDetail::clampUnit(y));
    return x < 0.0f ? r * kRadiansToDegrees : -r * kRadiansToDegrees;
}

float vec2Length(const vec2& v) { return std::sqrt(lengthSqr2(v)); }

float distance2(const vec2& a, const vec2& b) { return vec2Length(a - b); }

vec2 normalize2(const vec2& v) { return v * (1.0f / vec2Length(v)); }

vec2 safenormalize2(const vec2& v, const vec2& d)
{
    if (v.x == 0.0f && v.y == 0.0f)
        return d;
    return normalize2(v);
}

float angle2(const vec2& a, const vec2& b) { return paAcos(paMathDetail::clampUnit(dot2(a, b))) * kRadiansToDegrees; }

float angle_signed2(const vec2& a, const vec2& b)
{
    return paAtan2(a.x * b.y - a.y * b.x, dot2(a, b)) * kRadiansToDegrees;
}

vec2 clamp2(const vec2& v, const vec2& lo, const vec2& hi)
{
    return {paMathDetail::minf(hi.x, paMathDetail::maxf(v.x, lo.x)), paMathDetail::minf(hi.y, paMathDetail::maxf(v.y, lo.y))};
}

vec2 clampDirection(const vec2& a, const vec2& b, float minDegrees, float maxDegrees, float* angle)
{
    const float cross = a.x * b.y - a.y * b.x;
    const float dot = a.x * b.x + a.y * b.y;
    float g = paAtan2(cross, dot) * kRadiansToDegrees;
    if (maxDegrees < g)
        g = maxDegrees;
    if (minDegrees > g)
        g = minDegrees;
    vec2 r;
    rotateVec2Degrees(&r, a, g);
    if (angle)
        *angle = g;
    return r;
}

vec2 rotateByDir2(const vec2& v, const vec2& d) { return {d.x * v.y + d.y * v.x, d.y * v.y - d.x * v.x}; }

vec2 alignDir2(const vec2& a, const vec2& b) { return {b.x * a.y - b.y * a.x, dot2(a, b)}; }

vec2 dirlen2(const vec2& a, const vec2& b, float* length)
{
    const vec2 d = a - b;
    const float l = vec2Length(d);
    if (length)
        *length = l;
    if (l == 0.0f)
        return vec2::Zero();
    return {d.x / l, d.y / l};
}

vec2 normlen2(const vec2& v, float* length)
{
    const float l = vec2Length(v);
    if (length)
        *length = l;
    if (l == 0.0f)
        return vec2::Zero();
    return {v.x / l, v.y / l};
}

bool shortestDistanceRayPoint2(const vec2& p, const vec2& o, const vec2& d, float* distance)
{
    const vec2 r = p - o;
    if (dot2(r, d) < 0.0f)
        return false;
    if (distance)
        *distance = std::fabs(d.y * r.x - d.x * r.y);
    return true;
}

float shortestDistanceLineSegmentPoint2(const vec2& p, const vec2& a, const vec2& b)
{
    const vec2 ab = b - a;
    const float lengthSqr = lengthSqr2(ab);
    vec2 nearest = a;
    if (lengthSqr > 0.0f) {
        float t = dot2(p - a, ab) / lengthSqr;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        nearest = a + ab * t;
    }
    return distance2(p, nearest);
}

bool validate2(const vec2& v) { return !std::isnan(v.x) && !std::isnan(v.y); }

void perpVec2(vec2* out, const vec2& v) { *out = {v.y, -v.x}; }

void rotateVec2Degrees(vec2* out, const vec2& v, float degrees)
{
    const float r = degrees * kDegreesToRadians;
    const float c = paCos(r);
    const float s = paSin(r);
    *out = {v.x * c - v.y * s, v.x * s + v.y * c};
}

void slerpVec2(vec2* out, float t, const vec2& a, const vec2& b)
{
    const float d = paMathDetail::clampUnit(dot2(a, b));
    slerpVec2WithAngle(out, t, d, paAcos(d), a, b);
}

void slerpVec2WithAngle(vec2* out, float t, float dot, float angle, const vec2& a, const vec2& b)
{
    float wa, wb;
    if (dot < -0.99f) {
        // Nearly opposite: the arc is ambiguous, so go by way of b's
        // perpendicular. That leg cannot be nearly opposite again, which
        // bounds the recursion.
        const vec2 p = {b.y, -b.x};
        if (t < 0.5f) {
            const float d = paMathDetail::clampUnit(dot2(a, p));
            slerpVec2WithAngle(out, t * 2.0f, d, paAcos(d), a, p);
        } else {
            const float d = paMathDetail::clampUnit(dot2(p, b));
            slerpVec2WithAngle(out, (t - 0.5f) * 2.0f, d, paAcos(d), p, b);
        }
        return;
    }
    if (dot < 0.99f) {
        const float s = paSin(angle);
        wa = paSin((1.0f - t) * angle) / s;
        wb = paSin(t * angle) / s;
    } else {
        wa = 1.0f - t;
        wb = t;
    }
    const vec2 r = a * wa + b * wb;
    *out = r * (1.0f / vec2Length(r));
}

bool clampAngleVec2(vec2* out, const vec2& v, const vec2& c, float maxDegrees)
{
    const float r = maxDegrees * kDegreesToRadians;
    if (paCos(r) > dot2(v, c)) {
        const float k = (v.x * c.y - v.y * c.x < 0.0f) ? r : -r;
        const float ck = paCos(k);
        const float sk = paSin(k);
        *out = {c.x * ck - c.y * sk, c.x * sk + c.y * ck};
        return true;
    }
    *out = v;
    return false;
}

void constrainLengthVec2(vec2* out, const vec2& v, float min, float max)
{
    const float l = vec2Length(v);
    if (l < kGeometryEpsilon) {
        *out = v;
        return;
    }
    *out = v * (1.0f / l) * paMathDetail::constrainedLength(l, min, max);
}


// ---------------------------------------------------------------- Lua class "vec2"

paLuaClassInfo g_vec2ClassInfo;

namespace {

vec3 vec2ToVec3(const vec2& v, paLuaOptional<float> height) { return v.tovec3(height.value); }

// nil when p lies behind the ray's origin.
paLuaOptional<float> shortestDistanceRayPoint2Lua(const vec2& p, const vec2& o, const vec2& d)
{
    paLuaOptional<float> r;
    r.present = shortestDistanceRayPoint2(p, o, d, &r.value);
    return r;
}

} // namespace

void luaRegisterVec2(paLuaTableScope& scope)
{
    luaBeginValueClass<vec2>(scope, "vec2", 2, luaConstructValue<vec2, float, float>)
        .readOnlyField("x", &vec2::x)
        .readOnlyField("y", &vec2::y)
        .method("getXY", +[](const vec2& v) { return std::tuple{v.x, v.y}; })
        .arithmetic()
        .scaling<float>()
        .negation()
        .function("__negate", +[](const vec2& v) { return -v; })
        .equality()
        .text<127>(&toText)
        .method("tovec3", &vec2ToVec3)
        .method("isNormal", &vec2::isNormal)
        .method("toAngle", &vec2::toAngle)
        .function("fromAngle", &vec2::fromAngle)
        .method("mulPerElem", &vec2::mulPerElem)
        .constant("Zero", vec2::Zero())
        .constant("XAxis", vec2::XAxis())
        .constant("YAxis", vec2::YAxis())
        .constant("NegXAxis", vec2::NegXAxis())
        .constant("NegYAxis", vec2::NegYAxis());

    const paLuaFunctionEntry functions[] = {
        luaFunctionEntry("clampDirection", paLuaWithOut<&clampDirection>), PA_LUA_FUNCTION(normalize2),
        PA_LUA_FUNCTION(safenormalize2), PA_LUA_FUNCTION(safenormalise2), PA_LUA_FUNCTION(length2),
        PA_LUA_FUNCTION(lengthSqr2), PA_LUA_FUNCTION(dot2), PA_LUA_FUNCTION(distance2), PA_LUA_FUNCTION(angle2),
        PA_LUA_FUNCTION(angle_signed2), PA_LUA_FUNCTION(lerp2), PA_LUA_FUNCTION(targetv2), PA_LUA_FUNCTION(clamp2),
        PA_LUA_FUNCTION(constrainlength2), PA_LUA_FUNCTION(rotateByAngle2),
        luaFunctionEntry("rotateByDir2", static_cast<vec2 (*)(const vec2&, const vec2&)>(&rotateByDir2)),
        PA_LUA_FUNCTION(alignDir2), luaFunctionEntry("dirlen2", paLuaWithOut<&dirlen2>),
        luaFunctionEntry("normlen2", paLuaWithOut<&normlen2>),
        PA_LUA_FUNCTION(perp2), PA_LUA_FUNCTION(getDistanceToPlane),
        luaFunctionEntry("shortestDistanceRayPoint2", &shortestDistanceRayPoint2Lua),
        PA_LUA_FUNCTION(shortestDistanceLineSegmentPoint2), PA_LUA_FUNCTION(slerp2), PA_LUA_FUNCTION(clampAngle2),
        PA_LUA_FUNCTION(validate2),
    };
    luaAddFunctions(scope, functions);
}
