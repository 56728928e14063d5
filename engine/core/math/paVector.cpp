#include "engine/core/math/paVector.h"

#include "engine/core/math/paMathText.h"

#include <cmath>

namespace {

constexpr float kFloatMax = 3.4028235e38f;

inline float clampUnit(float c)
{
    if (c > 1.0f)
        return 1.0f;
    if (c < -1.0f)
        return -1.0f;
    return c;
}

inline float minf(float a, float b) { return a < b ? a : b; }
inline float maxf(float a, float b) { return a > b ? a : b; }

inline bool finiteComponent(float v) { return !std::isnan(v) && v <= kFloatMax && v >= -kFloatMax; }

// The length clamp shared by both dimensions.
inline float constrainedLength(float length, float min, float max)
{
    float n = max < length ? max : length;
    if (min > n)
        n = min;
    return n;
}

} // namespace

int32_t toText(char* out, int32_t capacity, const vec2& v)
{
    return formatMathText(out, capacity, "%.3f, %.3f", double(v.x), double(v.y));
}

int32_t toText(char* out, int32_t capacity, const vec3& v)
{
    return formatMathText(out, capacity, "%.3f, %.3f, %.3f", double(v.x), double(v.y), double(v.z));
}

int32_t toText(char* out, int32_t capacity, const vec4& v)
{
    return formatMathText(out, capacity, "%.3f, %.3f, %.3f, %.3f", double(v.x), double(v.y), double(v.z), double(v.w));
}

// ---- vec2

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
    const float r = std::acos(clampUnit(y));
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

float angle2(const vec2& a, const vec2& b) { return std::acos(clampUnit(dot2(a, b))) * kRadiansToDegrees; }

float angle_signed2(const vec2& a, const vec2& b)
{
    return std::atan2(a.x * b.y - a.y * b.x, dot2(a, b)) * kRadiansToDegrees;
}

vec2 clamp2(const vec2& v, const vec2& lo, const vec2& hi)
{
    return {minf(hi.x, maxf(v.x, lo.x)), minf(hi.y, maxf(v.y, lo.y))};
}

vec2 clampDirection(const vec2& a, const vec2& b, float minDegrees, float maxDegrees, float* angle)
{
    const float cross = a.x * b.y - a.y * b.x;
    const float dot = a.x * b.x + a.y * b.y;
    float g = float(std::atan2(double(cross), double(dot))) * kRadiansToDegrees;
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
    const float c = std::cos(r);
    const float s = std::sin(r);
    *out = {v.x * c - v.y * s, v.x * s + v.y * c};
}

void slerpVec2(vec2* out, float t, const vec2& a, const vec2& b)
{
    const float d = clampUnit(dot2(a, b));
    slerpVec2WithAngle(out, t, d, std::acos(d), a, b);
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
            const float d = clampUnit(dot2(a, p));
            slerpVec2WithAngle(out, t * 2.0f, d, std::acos(d), a, p);
        } else {
            const float d = clampUnit(dot2(p, b));
            slerpVec2WithAngle(out, (t - 0.5f) * 2.0f, d, std::acos(d), p, b);
        }
        return;
    }
    if (dot < 0.99f) {
        const float s = std::sin(angle);
        wa = std::sin((1.0f - t) * angle) / s;
        wb = std::sin(t * angle) / s;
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
    if (std::cos(r) > dot2(v, c)) {
        const float k = (v.x * c.y - v.y * c.x < 0.0f) ? r : -r;
        const float ck = std::cos(k);
        const float sk = std::sin(k);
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
    *out = v * (1.0f / l) * constrainedLength(l, min, max);
}

// ---- vec3

vec2 vec3::tovec2norm() const
{
    const float l = std::sqrt(x * x + z * z);
    if (!(l > 0.0f))
        return vec2::Zero();
    return {x / l, z / l};
}

float length3(const vec3& v) { return std::sqrt(lengthSqr3(v)); }

float distance3(const vec3& a, const vec3& b) { return length3(a - b); }

vec3 normalize3(const vec3& v) { return v * (1.0f / length3(v)); }

vec3 safenormalize3(const vec3& v, const vec3& d)
{
    if (lengthSqr3(v) > 0.0f)
        return normalize3(v);
    return d;
}

bool validate3(const vec3& v) { return !std::isnan(v.x) && !std::isnan(v.y) && !std::isnan(v.z); }

float angle3(const vec3& a, const vec3& b) { return std::acos(clampUnit(dot3(a, b))) * kRadiansToDegrees; }

float angle_signed3(const vec3& a, const vec3& b, const vec3& n)
{
    const float angle = angle3(a, b);
    return dot3(b, cross3(a, n)) >= 0.0f ? angle : -angle;
}

namespace {

// The blend of slerp3 without its shortcuts and its non-finite fallback.
vec3 sineBlend3(float t, const vec3& a, const vec3& b)
{
    const float d = dot3(a, b);
    float wa, wb;
    if (d < 0.999f) {
        const float theta = std::acos(d);
        const float s = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    } else {
        wa = 1.0f - t;
        wb = t;
    }
    return a * wa + b * wb;
}

} // namespace

vec3 slerp3(float t, const vec3& a, const vec3& b)
{
    if (t == 1.0f)
        return b;
    if (t == 0.0f)
        return a;
    const vec3 r = sineBlend3(t, a, b);
    if (!finiteComponent(r.x) || !finiteComponent(r.y) || !finiteComponent(r.z))
        return b;
    return r;
}

vec3 turnSlerp3(float t, const vec3& a, const vec3& b, const vec3& axis)
{
    const float d = dot3(a, b);
    if (d >= 0.999f)
        return a * (1.0f - t) + b * t;
    if (d < -0.999f) {
        const vec3 m = cross3(a, axis);
        if (t < 0.5f)
            return sineBlend3(t * 2.0f, a, m);
        return sineBlend3((t - 0.5f) * 2.0f, m, b);
    }
    const float theta = std::acos(d);
    const float s = std::sin(theta);
    return a * (std::sin((1.0f - t) * theta) / s) + b * (std::sin(t * theta) / s);
}

vec3 clamp3(const vec3& v, const vec3& lo, const vec3& hi)
{
    return {minf(hi.x, maxf(v.x, lo.x)), minf(hi.y, maxf(v.y, lo.y)), minf(hi.z, maxf(v.z, lo.z))};
}

vec3 constrainlength3(const vec3& v, float min, float max)
{
    const float l = length3(v);
    if (l < kGeometryEpsilon)
        return v;
    return v * (1.0f / l) * constrainedLength(l, min, max);
}

vec3 projectToGround(const vec3& p, const vec3& d)
{
    const float k = (-1.0f / d.y) * p.y;
    return p + d * k;
}

vec3 rotateAroundYByAngle(const vec3& v, float degrees)
{
    const float r = degrees * kDegreesToRadians;
    const float c = std::cos(r);
    const float s = std::sin(r);
    return {v.x * c - v.z * s, v.y, v.z * c + v.x * s};
}

vec3 rampUpDegrees2to3(const vec2& g, float degrees)
{
    return {g.x, std::sqrt(g.x * g.x + g.y * g.y) * std::tan(degrees * kDegreesToRadians), g.y};
}

vec3 dirlen3(const vec3& a, const vec3& b, float* length)
{
    const vec3 d = a - b;
    const float l = length3(d);
    if (length)
        *length = l;
    if (!(l > 0.0f))
        return d;
    return {d.x / l, d.y / l, d.z / l};
}

vec3 normlen3(const vec3& v, float* length)
{
    const float l = length3(v);
    if (length)
        *length = l;
    if (!(l > 0.0f))
        return v;
    return {v.x / l, v.y / l, v.z / l};
}

vec3 rotateByDir2(const vec2& d, const vec3& v) { return {v.x * d.y + v.z * d.x, v.y, v.z * d.y - v.x * d.x}; }

// ---- vec4

vec4 normalize4(const vec4& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
    return {v.x / l, v.y / l, v.z / l, v.w / l};
}
