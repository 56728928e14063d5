#include "engine/core/math/paQuat.h"

#include "engine/core/math/paElementary.h"
#include "engine/core/math/detail/paMathDetail.h"
#include "engine/core/math/paMathText.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>

quat quat::fromAxisRot(const vec3& axis, float radians)
{
    const vec3 n = normalize3(axis);
    const float h = radians * 0.5f;
    const float s = paSin(h);
    return {n.x * s, n.y * s, n.z * s, paCos(h)};
}

quat quat::fromEuler(float ax, float ay, float az)
{
    const float hx = ax * 0.5f, hy = ay * 0.5f, hz = az * 0.5f;
    const quat qx = {paSin(hx), 0.0f, 0.0f, paCos(hx)};
    const quat qy = {0.0f, paSin(hy), 0.0f, paCos(hy)};
    const quat qz = {0.0f, 0.0f, paSin(hz), paCos(hz)};
    return qz * qy * qx;
}

quat quat::fromEulerDeg(float axDegrees, float ayDegrees, float azDegrees)
{
    return fromEuler(axDegrees * kDegreesToRadians, ayDegrees * kDegreesToRadians, azDegrees * kDegreesToRadians);
}

quat quat::fromDir2(const vec2& d)
{
    quat r;
    quatFromDir2(&r, d);
    return r;
}

quat quat::fromSuppliedMatrix3(const vec3& a, const vec3& b, const vec3& c)
{
    const float m00 = a.x, m01 = a.y, m02 = a.z;
    const float m10 = b.x, m11 = b.y, m12 = b.z;
    const float m20 = c.x, m21 = c.y, m22 = c.z;
    const float trace = m00 + m11 + m22;
    if (trace >= 0.0f) {
        const float root = std::sqrt(trace + 1.0f);
        const float s = 0.5f / root;
        return {(m12 - m21) * s, (m20 - m02) * s, (m01 - m10) * s, root * 0.5f};
    }
    if (!(m00 < m11 || m00 < m22)) {
        const float root = std::sqrt(1.0f + m00 - m11 - m22);
        const float s = 0.5f / root;
        return {root * 0.5f, (m01 + m10) * s, (m02 + m20) * s, (m12 - m21) * s};
    }
    if (m11 >= m22) {
        const float root = std::sqrt(1.0f + m11 - m00 - m22);
        const float s = 0.5f / root;
        return {(m01 + m10) * s, root * 0.5f, (m12 + m21) * s, (m20 - m02) * s};
    }
    const float root = std::sqrt(1.0f + m22 - m00 - m11);
    const float s = 0.5f / root;
    return {(m02 + m20) * s, (m12 + m21) * s, root * 0.5f, (m01 - m10) * s};
}

vec3 quat::at() const { return {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), w * w + z * z - x * x - y * y}; }

vec3 quat::up() const { return {2.0f * (x * y - w * z), w * w + y * y - x * x - z * z, 2.0f * (y * z + w * x)}; }

vec3 quat::transform(const vec3& v) const
{
    const float o = x * v.x + y * v.y + z * v.z;
    const float f = w * v.x + y * v.z - z * v.y;
    const float g = w * v.y + z * v.x - x * v.z;
    const float k = w * v.z + x * v.y - y * v.x;
    return {x * o + w * f - z * g + y * k, w * g + y * o - x * k + z * f, z * o + w * k - y * f + x * g};
}

vec2 quat::tovec2() const { return {2.0f * (x * z + w * y), w * w + z * z - x * x - y * y}; }

int32_t toText(char* out, int32_t capacity, const quat& q)
{
    return formatMathText(out, capacity, "%.3f, %.3f %.3f %.3f", double(q.x), double(q.y), double(q.z), double(q.w));
}

namespace {

// The half-angle sine and cosine of the turn that faces the ground direction
// d: the rotation about y by minus the vec2 angle of d.
void dir2HalfTurn(const vec2& d, float* s, float* c)
{
    float cy = d.y;
    if (cy > 1.0f)
        cy = 1.0f;
    else if (cy < -1.0f)
        cy = -1.0f;
    const float theta = paAcos(cy);
    const float phi = d.x < 0.0f ? theta : -theta;
    const float h = phi * -0.5f;
    *s = paSin(h);
    *c = paCos(h);
}

} // namespace

void quatFromDir2(quat* out, const vec2& d)
{
    float s, c;
    dir2HalfTurn(d, &s, &c);
    *out = {0.0f, s, 0.0f, c};
}

void rotateQuatByDir2(quat* out, const vec2& d, const quat& q)
{
    float s, c;
    dir2HalfTurn(d, &s, &c);
    *out = {c * q.x + s * q.z, c * q.y + s * q.w, c * q.z - s * q.x, c * q.w - s * q.y};
}

quat normalizeQ(const quat& q)
{
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}

quat lerpQ(float t, const quat& a, const quat& b)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

quat slerpQ(float t, const quat& a0, const quat& b)
{
    quat a = a0;
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (d < 0.0f) {
        a = {-a.x, -a.y, -a.z, -a.w};
        d = -d;
    }
    float wa, wb;
    paMathDetail::slerpWeights(d, t, &wa, &wb);
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

void quatAxisAngleBetween(vec3* axis, float* radians, const quat& a, const quat& b)
{
    const quat d = b * a.conj();
    const float r = 1.0f - d.w * d.w;
    if (r <= 0.0f) {
        *axis = vec3::XAxis();
        if (radians)
            *radians = 0.0f;
        return;
    }
    float s = std::sqrt(r);
    if (std::fabs(s) < 0.0005f)
        s = 1.0f;
    *axis = {d.x / s, d.y / s, d.z / s};
    float w = d.w;
    if (w > 0.9999f)
        w = 0.9999f;
    else if (w < -0.9999f)
        w = -0.9999f;
    if (radians)
        *radians = 2.0f * paAcos(w);
}

namespace {

constexpr float kHalfPi = 1.57079632679f;
constexpr float kTinyDivisor = 1.0f / 8388608.0f; // 2^-23

// floor(steps * angle / (pi/2)) with the ratio clamped to [0, 1]; NaN gives 0.
uint32_t quantiseAngle(float angle, uint32_t steps)
{
    float f = angle / kHalfPi;
    if (!(f > 0.0f))
        f = 0.0f;
    else if (f > 1.0f)
        f = 1.0f;
    return uint32_t(float(steps) * f);
}

float angleOver(float numerator, float divisor)
{
    const float d = std::fabs(divisor);
    return d <= kTinyDivisor ? kHalfPi : paAtan(numerator / d);
}

} // namespace

uint32_t packQuaternion(const quat& q)
{
    const float xy = std::sqrt(q.x * q.x + q.y * q.y);
    const float xyz = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    const uint32_t a = quantiseAngle(angleOver(xyz, q.w), 1023);
    const uint32_t b = quantiseAngle(angleOver(xy, q.z), 511);
    const uint32_t e = quantiseAngle(angleOver(std::fabs(q.x), q.y), 511);
    return (q.x >= 0.0f ? 1u << 31 : 0u) | (q.y >= 0.0f ? 1u << 30 : 0u) | (q.z >= 0.0f ? 1u << 29 : 0u) |
           (q.w >= 0.0f ? 1u << 28 : 0u) | (a << 18) | (b << 9) | e;
}

quat unpackQuaternion(uint32_t packed)
{
    const float tw = float((packed >> 18) & 1023u) / 1023.0f * kHalfPi;
    const float tz = float((packed >> 9) & 511u) / 511.0f * kHalfPi;
    const float ty = float(packed & 511u) / 511.0f * kHalfPi;
    // paSinCos gives the bits of paSin and paCos with one reduction.
    float sw, cw, sz, cz, sy, cy;
    paSinCos(tw, &sw, &cw);
    paSinCos(tz, &sz, &cz);
    paSinCos(ty, &sy, &cy);
    const float x = sz * sw * sy;
    const float y = sz * sw * cy;
    const float z = cz * sw;
    const float w = cw;
    return {packed & (1u << 31) ? x : -x, packed & (1u << 30) ? y : -y, packed & (1u << 29) ? z : -z,
            packed & (1u << 28) ? w : -w};
}

// ---------------------------------------------------------------- Lua class "quat"

paLuaClassInfo g_quatClassInfo;

namespace {

// The axis and the angle in radians.
std::tuple<vec3, float> getAxisAngleBetweenLua(const quat& a, const quat& b)
{
    std::tuple<vec3, float> r;
    quatAxisAngleBetween(&std::get<0>(r), &std::get<1>(r), a, b);
    return r;
}

} // namespace

void luaRegisterQuat(paLuaTableScope& scope)
{
    luaBeginValueClass<quat>(scope, "quat", 4, luaConstructValue<quat, float, float, float, float>)
        .readOnlyField("x", &quat::x)
        .readOnlyField("y", &quat::y)
        .readOnlyField("z", &quat::z)
        .readOnlyField("w", &quat::w)
        .property("at", &quat::at)
        .property("up", &quat::up)
        .function("fromAxisRot", &quat::fromAxisRot)
        .function("fromEuler", &quat::fromEuler)
        .function("fromEulerDeg", &quat::fromEulerDeg)
        .function("fromDir2", &quat::fromDir2)
        .function("rotateByDir2", static_cast<quat (*)(const vec2&, const quat&)>(&rotateByDir2))
        .method("conj", &quat::conj)
        .method("transform", &quat::transform)
        .method("rotate", &quat::rotate)
        .method("tovec3", &quat::tovec3)
        .method("tovec2", &quat::tovec2)
        .function("fromSuppliedMatrix3", &quat::fromSuppliedMatrix3)
        .function("__mul", +[](const quat& a, const quat& b) { return a * b; })
        .equality()
        .toString<191>(&toText)
        .constant("identity", quat::identity());

    const paLuaFunctionEntry functions[] = {
        PA_LUA_FUNCTION(normalizeQ), PA_LUA_FUNCTION(rotateQ), PA_LUA_FUNCTION(lerpQ), PA_LUA_FUNCTION(slerpQ),
        luaFunctionEntry("getAxisAngleBetween", &getAxisAngleBetweenLua),
    };
    luaAddFunctions(scope, functions);
}
