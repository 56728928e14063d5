#pragma once
// Quaternions (x, y, z, w), vector part first. Products are Hamilton
// products; q rotates v as q v q*, so a * b applies b first, then a.
// Rotations are right-handed: +90 degrees about y turns z into x and x into
// -z, the opposite sense to the ground angles of vec2.
//
// Angle units are part of each name's contract: fromAxisRot, fromEuler and
// getAxisAngleBetween use radians, fromEulerDeg degrees, and fromDir2 and
// rotateByDir2 take a vec2 ground direction. Nothing normalises unless it says
// so.
#include "engine/core/math/paVector.h"

struct quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    quat() = default;
    constexpr quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr quat identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

    // (unit axis * paSin(radians/2), paCos(radians/2)); the axis is normalised
    // without a zero check.
    static quat fromAxisRot(const vec3& axis, float radians);
    // Qz(az) * Qy(ay) * Qx(ax): about x first, then y, then z.
    static quat fromEuler(float ax, float ay, float az);
    static quat fromEulerDeg(float axDegrees, float ayDegrees, float azDegrees);
    // The turn about y that faces the ground direction d: at() of the result
    // is (d.x, 0, d.y) for a unit d.
    static quat fromDir2(const vec2& d);
    // The rotation whose matrix has the rows a, b, c (the images of the x, y
    // and z axes). The rows are not orthonormalised.
    static quat fromSuppliedMatrix3(const vec3& a, const vec3& b, const vec3& c);

    // The rotated z axis, and the rotated y axis.
    vec3 at() const;
    vec3 up() const;
    quat conj() const { return {-x, -y, -z, w}; }
    // q v q* for a unit q; a longer q also scales by its squared length.
    vec3 transform(const vec3& v) const;
    vec3 rotate(const vec3& v) const { return transform(v); }
    vec3 tovec3() const { return at(); }
    // (x, z) of at(), not normalised.
    vec2 tovec2() const;
};

static_assert(sizeof(quat) == 16 && std::is_trivially_copyable_v<quat> && std::is_standard_layout_v<quat>);

// Hamilton product.
inline quat operator*(const quat& a, const quat& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Bitwise over the 16 stored bytes.
inline bool operator==(const quat& a, const quat& b) { return std::memcmp(&a, &b, sizeof(quat)) == 0; }

// "x, y z w": one comma only, after x.
int32_t toText(char* out, int32_t capacity, const quat& q);

void quatFromDir2(quat* out, const vec2& d);
// fromDir2(d) * q.
void rotateQuatByDir2(quat* out, const vec2& d, const quat& q);
inline quat rotateByDir2(const vec2& d, const quat& q)
{
    quat r;
    rotateQuatByDir2(&r, d, q);
    return r;
}

quat normalizeQ(const quat& q);
inline vec3 rotateQ(const quat& q, const vec3& v) { return q.transform(v); }
// a + (b - a) t: no sign correction, not normalised.
quat lerpQ(float t, const quat& a, const quat& b);
// Along the shorter arc (a is negated when a.b < 0); not renormalised.
quat slerpQ(float t, const quat& a, const quat& b);

// A unit orientation in one 32-bit word, as the ball's trajectory samples
// keep it: bits 31 to 28 are set when x, y, z and w are >= 0; bits 27-18,
// 17-9 and 8-0 hold, quantised (truncated) to 10, 9 and 9 bits over 0 to
// pi/2, the angles paAtan(|xyz| / |w|), paAtan(|xy| / |z|), paAtan(|x| / |y|)
// (pi/2 when the divisor is at most 2^-23). Unpacking rebuilds the unit
// quaternion from the three angles and signs; each component lies within the
// sum of the three steps of the original. A component that is not a number
// packs as angle 0.
uint32_t packQuaternion(const quat& q);
quat unpackQuaternion(uint32_t packed);

// The axis and the angle in radians of the rotation from a to b, taken from
// b * conj(a) without sign correction, so the angle lies in [0, 2 pi).
void quatAxisAngleBetween(vec3* axis, float* radians, const quat& a, const quat& b);
inline vec3 getAxisAngleBetween(const quat& a, const quat& b, float* radians)
{
    vec3 axis;
    quatAxisAngleBetween(&axis, radians, a, b);
    return axis;
}

// ---- Lua value class "quat": 16-byte instances (not specially aligned),
// components read-only; the registration also stores the free functions.
PA_LUA_VALUE_CLASS(quat, g_quatClassInfo);
void luaRegisterQuat(paLuaTableScope& scope);
