#include "game/players/field/paSphereCollision.h"

#include "engine/luabind/paLuaBind.h"

#include <cmath>
#include <tuple>

float sweepSphereSphere(const vec2& centreA, const vec2& centreB, float radiusA, float radiusB, const vec2& moveFrom,
                        const vec2& moveTo)
{
    const vec2 m = moveTo - moveFrom;
    const float length = std::sqrt(lengthSqr2(m));
    const vec2 dir = length == 0.0f ? vec2::Zero() : m / length;
    const vec2 s = centreA - centreB;
    const float r = radiusA + radiusB;
    const float ss = lengthSqr2(s);
    if (r * r > ss)
        return 0.0f;
    const float proj = dot2(s, dir);
    if (proj < 0.0f)
        return -1.0f;
    const float disc = proj * proj - (ss - r * r);
    if (disc < 0.0f)
        return -1.0f;
    const float t = proj - std::sqrt(disc);
    return t > 0.0f ? t / length : t;
}

void deflectSpheres(float massA, float massB, float restitution, const vec2& positionA, const vec2& positionB,
                    const vec2& velocityA, const vec2& velocityB, vec2* outA, vec2* outB)
{
    const vec2 dv0 = velocityB - velocityA;
    const vec2 dp = positionB - positionA;
    if (dot2(dv0, dp) >= 0.0f) {
        *outA = velocityA;
        *outB = velocityB;
        return;
    }
    // The slope of the line of centres; a line along z gets the smallest
    // denominator that keeps it finite.
    float dx = dp.x;
    const float least = 1e-12f * std::fabs(dp.y);
    if (std::fabs(dx) < least)
        dx = dx < 0.0f ? -least : least;
    const float k = dp.y / dx;
    const float r = massB / massA;
    const float dv = -2.0f * (dv0.x + k * dv0.y) / ((1.0f + k * k) * (1.0f + r));
    const vec2 b(velocityB.x + dv, velocityB.y + k * dv);
    const vec2 a(velocityA.x - r * dv, velocityA.y - r * k * dv);
    const vec2 cm = (velocityA * massA + velocityB * massB) / (massA + massB);
    *outA = cm + (a - cm) * restitution;
    *outB = cm + (b - cm) * restitution;
}

// ---------------------------------------------------------------- Lua functions

PA_LUA_REGISTRATION(luaRegisterSphereCollision, g_SphereCollisionRegistration);

namespace {

// A mass divides the other: zero, negative or not finite is the script's
// mistake.
float checkMass(lua_State* L, int index)
{
    const lua_Number mass = luaL_checknumber(L, index);
    if (!(mass > 0.0 && std::isfinite(mass) && std::isfinite(float(mass))))
        luaL_argerror(L, index, lua_pushfstring(L, "a mass must be a finite number above 0, not %f", mass));
    return float(mass);
}

using paLuaMass = paLuaChecked<checkMass>;

std::tuple<vec2, vec2> deflectSpheresLua(paLuaMass massA, paLuaMass massB, float restitution, vec2 positionA,
                                         vec2 positionB, vec2 velocityA, vec2 velocityB)
{
    vec2 a, b;
    deflectSpheres(massA, massB, restitution, positionA, positionB, velocityA, velocityB, &a, &b);
    return {a, b};
}

} // namespace

void luaRegisterSphereCollision(paLuaTableScope& scope)
{
    const paLuaFunctionEntry functions[] = {
        PA_LUA_FUNCTION(sweepSphereSphere),
        luaFunctionEntry("deflectSpheres", &deflectSpheresLua),
    };
    luaAddFunctions(scope, functions);
}
