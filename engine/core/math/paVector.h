#pragma once
// The small vector value types. y is up; a ground point (x, z) is the vec2
// (x, y), so a vec2's second component is the world z.
//
// Angles taken or returned by the functions below are degrees (the script
// interface works in degrees); the few radian forms say so in their names.
// Ground angles: a positive angle turns the vec2 x axis towards its y axis,
// and a direction's angle is measured from (0, 1) with (-1, 0) at +90.
//
// Plain values: no constructor normalises, nothing allocates. Functions whose
// names end in 2, 3 or 4 are the script-facing operations under their script
// names; the camel-case ones (rotateVec2Degrees, slerpVec2, ...) are the forms
// that native code of other subsystems calls directly.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// Magnitudes below this count as zero in the geometry routines.
constexpr float kGeometryEpsilon = 1.1920929e-7f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;

struct vec3;

struct vec2 {
    float x = 0.0f;
    float y = 0.0f;

    vec2() = default;
    constexpr vec2(float x_, float y_) : x(x_), y(y_) {}

    static constexpr vec2 Zero() { return {0.0f, 0.0f}; }
    static constexpr vec2 XAxis() { return {1.0f, 0.0f}; }
    static constexpr vec2 YAxis() { return {0.0f, 1.0f}; }
    static constexpr vec2 NegXAxis() { return {-1.0f, 0.0f}; }
    static constexpr vec2 NegYAxis() { return {0.0f, -1.0f}; }

    // The unit direction of a ground angle in degrees: (-sin r, cos r).
    static vec2 fromAngle(float degrees);

    // (x, height, y): the ground point lifted into the world.
    vec3 tovec3(float height = 0.0f) const;
    bool isNormal() const;
    // The direction's angle in degrees, from (0, 1); (-1, 0) is +90 and
    // (0, -1) is -180. A unit vector is expected.
    float toAngle() const;
    vec2 mulPerElem(const vec2& b) const { return {x * b.x, y * b.y}; }
};

// x, y, z and a fourth word that every producer sets to 0, so that the 16
// stored bytes of equal values are identical.
struct vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint32_t pad = 0;

    vec3() = default;
    constexpr vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_), pad(0) {}

    static constexpr vec3 Zero() { return {0.0f, 0.0f, 0.0f}; }
    static constexpr vec3 XAxis() { return {1.0f, 0.0f, 0.0f}; }
    static constexpr vec3 YAxis() { return {0.0f, 1.0f, 0.0f}; }
    static constexpr vec3 ZAxis() { return {0.0f, 0.0f, 1.0f}; }
    static constexpr vec3 NegXAxis() { return {-1.0f, 0.0f, 0.0f}; }
    static constexpr vec3 NegYAxis() { return {0.0f, -1.0f, 0.0f}; }
    static constexpr vec3 NegZAxis() { return {0.0f, 0.0f, -1.0f}; }

    // The ground part (x, z).
    vec2 tovec2() const { return {x, z}; }
    // (x, z) normalised; the zero vector when that length is not above 0.
    vec2 tovec2norm() const;
    vec2 todir2() const { return tovec2norm(); }
};

struct vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    vec4() = default;
    constexpr vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr vec4 Zero() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static constexpr vec4 XAxis() { return {1.0f, 0.0f, 0.0f, 0.0f}; }
    static constexpr vec4 YAxis() { return {0.0f, 1.0f, 0.0f, 0.0f}; }
    static constexpr vec4 ZAxis() { return {0.0f, 0.0f, 1.0f, 0.0f}; }
    static constexpr vec4 WAxis() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
    static constexpr vec4 NegXAxis() { return {-1.0f, 0.0f, 0.0f, 0.0f}; }
    static constexpr vec4 NegYAxis() { return {0.0f, -1.0f, 0.0f, 0.0f}; }
    static constexpr vec4 NegZAxis() { return {0.0f, 0.0f, -1.0f, 0.0f}; }
    static constexpr vec4 NegWAxis() { return {0.0f, 0.0f, 0.0f, -1.0f}; }

    vec3 tovec3() const { return {x, y, z}; }
};

static_assert(sizeof(vec2) == 8 && sizeof(vec3) == 16 && sizeof(vec4) == 16);
static_assert(std::is_trivially_copyable_v<vec2> && std::is_trivially_copyable_v<vec3> &&
              std::is_trivially_copyable_v<vec4>);
static_assert(std::is_standard_layout_v<vec2> && std::is_standard_layout_v<vec3> && std::is_standard_layout_v<vec4>);

// ---- vec2 operators. Division multiplies by the reciprocal; negation flips
// sign bits (0 becomes -0); equality compares as floats (-0 == 0, NaN never).
inline vec2 operator+(const vec2& a, const vec2& b) { return {a.x + b.x, a.y + b.y}; }
inline vec2 operator-(const vec2& a, const vec2& b) { return {a.x - b.x, a.y - b.y}; }
inline vec2 operator*(const vec2& v, float s) { return {v.x * s, v.y * s}; }
inline vec2 operator/(const vec2& v, float s)
{
    const float r = 1.0f / s;
    return {v.x * r, v.y * r};
}
inline vec2 operator-(const vec2& v) { return {-v.x, -v.y}; }
inline bool operator==(const vec2& a, const vec2& b) { return a.x == b.x && a.y == b.y; }

// ---- vec3 operators. Equality is bitwise over the 16 stored bytes: -0
// differs from 0, and a NaN equals the same NaN bits.
inline vec3 operator+(const vec3& a, const vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 operator-(const vec3& a, const vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 operator*(const vec3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
inline vec3 operator*(const vec3& a, const vec3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline vec3 operator/(const vec3& v, float s)
{
    const float r = 1.0f / s;
    return {v.x * r, v.y * r, v.z * r};
}
inline vec3 operator/(const vec3& a, const vec3& b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
inline vec3 operator-(const vec3& v) { return {-v.x, -v.y, -v.z}; }
inline bool operator==(const vec3& a, const vec3& b) { return std::memcmp(&a, &b, sizeof(vec3)) == 0; }

// ---- vec4 operators. There is deliberately no equality and no negation.
inline vec4 operator+(const vec4& a, const vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline vec4 operator-(const vec4& a, const vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline vec4 operator*(const vec4& v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }
inline vec4 operator/(const vec4& v, float s)
{
    const float r = 1.0f / s;
    return {v.x * r, v.y * r, v.z * r, v.w * r};
}

// ---- Text forms ("%.3f, %.3f" and so on) into a caller buffer. The result
// is always terminated when capacity > 0 and is cut to fit; the return value
// is the number of characters stored.
int32_t toText(char* out, int32_t capacity, const vec2& v);
int32_t toText(char* out, int32_t capacity, const vec3& v);
int32_t toText(char* out, int32_t capacity, const vec4& v);

// ---- vec2 functions
inline float dot2(const vec2& a, const vec2& b) { return a.x * b.x + a.y * b.y; }
inline float lengthSqr2(const vec2& v) { return v.x * v.x + v.y * v.y; }
float vec2Length(const vec2& v);
inline float length2(const vec2& v) { return vec2Length(v); }
float distance2(const vec2& a, const vec2& b);
// v / length, without a zero check.
vec2 normalize2(const vec2& v);
// v normalised, or d when both components of v are exactly 0.
vec2 safenormalize2(const vec2& v, const vec2& d);
inline vec2 safenormalise2(const vec2& v, const vec2& d) { return safenormalize2(v, d); }
// Unsigned angle in degrees between unit vectors.
float angle2(const vec2& a, const vec2& b);
// The angle in degrees that turns a onto b, in [-180, 180].
float angle_signed2(const vec2& a, const vec2& b);
// a (1 - t) + b t; t is not clamped.
inline vec2 lerp2(float t, const vec2& a, const vec2& b) { return a * (1.0f - t) + b * t; }
inline vec2 targetv2(const vec2& a, const vec2& d, float s) { return a + d * s; }
vec2 clamp2(const vec2& v, const vec2& lo, const vec2& hi);
// a turned towards b by their signed angle clamped to [minDegrees,
// maxDegrees] (the lower bound wins when they cross); the clamped angle in
// degrees goes to *angle when given.
vec2 clampDirection(const vec2& a, const vec2& b, float minDegrees, float maxDegrees, float* angle);
// v turned by the angle of the unit direction d as toAngle measures it.
vec2 rotateByDir2(const vec2& v, const vec2& d);
// b seen relative to a: a itself maps to (0, 1).
vec2 alignDir2(const vec2& a, const vec2& b);
// (a - b) / L with L = |a - b| stored in *length; the zero vector when L is 0.
vec2 dirlen2(const vec2& a, const vec2& b, float* length);
// v / L with L = |v| stored in *length; the zero vector when L is 0.
vec2 normlen2(const vec2& v, float* length);
// Signed distance of p from the line through q with unit normal n.
inline float getDistanceToPlane(const vec2& p, const vec2& q, const vec2& n) { return dot2(p - q, n); }
// Distance of p from the ray o + d k (unit d); false when p lies behind o.
bool shortestDistanceRayPoint2(const vec2& p, const vec2& o, const vec2& d, float* distance);
float shortestDistanceLineSegmentPoint2(const vec2& p, const vec2& a, const vec2& b);
// True when neither component is NaN (infinities pass).
bool validate2(const vec2& v);

// (y, -x).
void perpVec2(vec2* out, const vec2& v);
inline vec2 perp2(const vec2& v)
{
    vec2 r;
    perpVec2(&r, v);
    return r;
}

// v turned by the given degrees; positive turns (1, 0) towards (0, 1).
void rotateVec2Degrees(vec2* out, const vec2& v, float degrees);
inline vec2 rotateByAngle2(const vec2& v, float degrees)
{
    vec2 r;
    rotateVec2Degrees(&r, v, degrees);
    return r;
}

// Spherical blend of two unit directions; the result is always normalised.
// Nearly opposite ends pass through the perpendicular (b.y, -b.x) of b.
void slerpVec2(vec2* out, float t, const vec2& a, const vec2& b);
// As slerpVec2 with dot = a.b already clamped to [-1, 1] and angle = paAcos(dot).
void slerpVec2WithAngle(vec2* out, float t, float dot, float angle, const vec2& a, const vec2& b);
inline vec2 slerp2(float t, const vec2& a, const vec2& b)
{
    vec2 r;
    slerpVec2(&r, t, a, b);
    return r;
}

// Limits the direction v to within maxDegrees of the direction c; returns
// whether it had to clamp.
bool clampAngleVec2(vec2* out, const vec2& v, const vec2& c, float maxDegrees);
inline vec2 clampAngle2(const vec2& v, const vec2& c, float maxDegrees)
{
    vec2 r;
    clampAngleVec2(&r, v, c, maxDegrees);
    return r;
}

// v rescaled to a length within [min, max] (min wins); vectors shorter than
// kGeometryEpsilon are returned unchanged.
void constrainLengthVec2(vec2* out, const vec2& v, float min, float max);
inline vec2 constrainlength2(const vec2& v, float min, float max)
{
    vec2 r;
    constrainLengthVec2(&r, v, min, max);
    return r;
}

// ---- vec3 functions
inline float dot3(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float lengthSqr3(const vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
inline vec3 cross3(const vec3& a, const vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length3(const vec3& v);
float distance3(const vec3& a, const vec3& b);
// v / length, without a zero check.
vec3 normalize3(const vec3& v);
// v normalised when its squared length is above 0, else d.
vec3 safenormalize3(const vec3& v, const vec3& d);
bool validate3(const vec3& v);
float angle3(const vec3& a, const vec3& b);
// angle3, negative when b.(a x n) < 0.
float angle_signed3(const vec3& a, const vec3& b, const vec3& n);
inline vec3 lerp3(float t, const vec3& a, const vec3& b) { return a + (b - a) * t; }
// The sine-weighted blend w1*a + w2*b of unit vectors, not renormalised;
// nearly parallel ends (a.b >= 0.999) blend linearly.
vec3 slerpUnitVec3(const vec3& a, const vec3& b, float t);
// slerpUnitVec3 with exact ends; b when the blend is not finite.
vec3 slerp3(float t, const vec3& a, const vec3& b);
// As slerp3, but nearly opposite ends pass through a x axis.
vec3 turnSlerp3(float t, const vec3& a, const vec3& b, const vec3& axis);
inline vec3 targetv3(const vec3& a, const vec3& d, float s) { return a + d * s; }
vec3 clamp3(const vec3& v, const vec3& lo, const vec3& hi);
vec3 constrainlength3(const vec3& v, float min, float max);
// Where the line through p along d meets y = 0 (non-finite when d.y is 0).
vec3 projectToGround(const vec3& p, const vec3& d);
// Turns (1, 0, 0) towards (0, 0, 1) for positive degrees, as rotateByAngle2
// does on (x, z).
vec3 rotateAroundYByAngle(const vec3& v, float degrees);
// The ground vector g raised by the given slope angle in degrees.
vec3 rampUpDegrees2to3(const vec2& g, float degrees);
// (a - b) / L with L stored in *length; a - b unchanged when L is not above 0.
vec3 dirlen3(const vec3& a, const vec3& b, float* length);
// v / L with L stored in *length; v unchanged when L is not above 0.
vec3 normlen3(const vec3& v, float* length);
// The vec2 d first: the ground part of v turned as by rotateByDir2(v, d).
vec3 rotateByDir2(const vec2& d, const vec3& v);

// ---- vec4 functions
inline vec4 lerp4(float t, const vec4& a, const vec4& b) { return a + (b - a) * t; }
// v divided by its four-component length, without a zero check.
vec4 normalize4(const vec4& v);

// ---- Lua value classes "vec2", "vec3" and "vec4": each push makes a new
// instance holding a copy; the components are read-only. Each registration
// stores its class table and its free functions in the scope's table.
PA_LUA_VALUE_CLASS(vec2, g_vec2ClassInfo);
PA_LUA_VALUE_CLASS(vec3, g_vec3ClassInfo);
PA_LUA_VALUE_CLASS(vec4, g_vec4ClassInfo);

void luaRegisterVec2(paLuaTableScope& scope);
void luaRegisterVec4(paLuaTableScope& scope);
// vec3 registers through the registration list.
extern int32_t g_vec3Registration;
void luaRegisterVec3(paLuaTableScope& scope);
