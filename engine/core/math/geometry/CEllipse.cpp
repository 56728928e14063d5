/*
 * Tests points and lines against an axis-aligned ellipse by scaling each axis with its inverse
 * radius, which turns the ellipse into the unit circle. The chord query solves a quadratic along
 * the line, and a Lua wrapper turns its two output points into two return values.
 */
#include "engine/core/math/geometry/CEllipse.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>

bool CEllipse::containsPoint(const vec2& p) const
{
    const float u = (p.x - pos.x) * invRadiusX;
    const float v = (p.y - pos.y) * invRadiusY;
    return u * u + v * v <= 1.0f;
}

bool CEllipse::getChord(const vec2& p, const vec2& d, vec2* first, vec2* second) const
{
    // Through the radii, as they are read, and back.
    const vec2 r = radius();
    const float kx = 1.0f / r.x;
    const float ky = 1.0f / r.y;
    const float kx2 = kx * kx;
    const float ky2 = ky * ky;
    const vec2 delta = p - pos;
    const float b = 2.0f * (delta.x * d.x * kx2 + delta.y * d.y * ky2);
    const float a = d.x * d.x * kx2 + d.y * d.y * ky2;
    const float c = delta.x * delta.x * kx2 + delta.y * delta.y * ky2 - 1.0f;
    // Putting p + m d into the scaled circle gives a m^2 + b m + c = 0; c is negative for p
    // inside, and the two roots then have opposite signs.
    const float disc = b * b - 4.0f * a * c;
    // The negated test also rejects a NaN. A zero d makes a, b and disc 0 and so leaves here,
    // before the division by a.
    if (!(disc > kGeometryEpsilon))
        return false;
    const float root = std::sqrt(disc);
    const float inv = 1.0f / a;
    const float m1 = (-b - root) * 0.5f * inv;
    const float m2 = (root - b) * 0.5f * inv;
    *first = p + d * m1;
    *second = p + d * m2;
    return true;
}

// ---------------------------------------------------------------- Lua class "CEllipse"

paLuaClassInfo g_CEllipseClassInfo;

namespace {

// The two crossings, or the single value false.
paLuaPushed getChordLua(const CEllipse* e, lua_State* L, vec2 p, vec2 d)
{
    vec2 first, second;
    if (!e->getChord(p, d, &first, &second)) {
        lua_pushboolean(L, 0);
        return paLuaPushed{1};
    }
    luaPushValue(L, first);
    luaPushValue(L, second);
    return paLuaPushed{2};
}

} // namespace

void luaRegisterCEllipse(paLuaTableScope& scope)
{
    luaBeginValueClass<CEllipse>(scope, "CEllipse", 3, luaConstructValue<CEllipse, vec2, float, float>)
        .readOnlyField("pos", &CEllipse::pos)
        .property("radius", &CEllipse::radius)
        .method("containsPoint", &CEllipse::containsPoint)
        .method("getChord", &getChordLua);
}
