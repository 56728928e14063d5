#include "game/app/developer/paDebugDrawLua.h"

#include "engine/core/base/paDebugDraw.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/text/CTextManager.h"
#include "engine/render/textures/CTexture2.h"

#include <cfloat>

namespace {

using Duration = paLuaOptional<float>;

paDebugDuration durationOf(const Duration& d)
{
    return d.present ? paDebugDuration{d.value, true} : paDebugDuration{};
}

// A colour table {r, g, b, a}; a missing field counts as 1. Hand-written
// reader: the fields are optional and a present one must be a number.
vec4 readColour(const paLuaTable& table)
{
    lua_State* L = table.state();
    static const char* const kFields[4] = {"r", "g", "b", "a"};
    float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        lua_getfield(L, table.index(), kFields[i]);
        if (lua_type(L, -1) == LUA_TNUMBER)
            c[i] = float(lua_tonumber(L, -1));
        else if (!lua_isnil(L, -1)) {
            lua_pop(L, 1);
            luaL_error(L, "the colour's field \"%s\" must be a number", kFields[i]);
            return vec4(1.0f, 1.0f, 1.0f, 1.0f);
        }
        lua_pop(L, 1);
    }
    return vec4(c[0], c[1], c[2], c[3]);
}

// A size table {x, y, z} at 1, 2 and 3.
vec3 readSize(const paLuaTable& table)
{
    lua_State* L = table.state();
    float s[3];
    for (int i = 0; i < 3; ++i) {
        lua_rawgeti(L, table.index(), i + 1);
        if (lua_type(L, -1) != LUA_TNUMBER) {
            lua_pop(L, 1);
            luaL_error(L, "the size table needs numbers at 1, 2 and 3");
            return vec3(0.0f, 0.0f, 0.0f);
        }
        s[i] = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return vec3(s[0], s[1], s[2]);
}

void debugExpire(paLuaOptional<float> seconds)
{
    if (paDebugRenderer* r = debugRenderer())
        r->expire(seconds.present ? seconds.value : FLT_MAX);
}

void debugRender(CRenderInterface* renderInterface, const CCamera& camera, CTextManager* text)
{
    float viewProjection[16];
    camera.getViewProjectionMatrix(viewProjection);
    if (paDebugRenderer* r = debugRenderer())
        r->render(renderInterface, viewProjection, text);
}

void debugDrawBox(const vec3& centre, paLuaTable size, paLuaTable colour, Duration duration)
{
    const vec3 half = readSize(size) * 0.5f;
    const vec4 c = readColour(colour);
    if (paDebugRenderer* r = debugRenderer())
        r->box(centre - half, centre + half, c, durationOf(duration));
}

template <paDebugRenderer::LineKind Kind>
void debugDrawLineKind(const vec3& a, const vec3& b, paLuaTable colour, Duration duration)
{
    const vec4 c = readColour(colour);
    if (paDebugRenderer* r = debugRenderer())
        r->line(Kind, a, b, c, durationOf(duration));
}

void debugDrawTexturedRectangle(const vec3& a, const vec3& b, CTexture2* texture, Duration duration)
{
    if (paDebugRenderer* r = debugRenderer())
        r->texturedRectangle(a, b, texture, durationOf(duration));
}

void debugDrawLine2(const vec2& a, const vec2& b, paLuaTable colour, Duration duration)
{
    const vec4 c = readColour(colour);
    if (paDebugRenderer* r = debugRenderer())
        r->line2(a, b, c, durationOf(duration));
}

template <bool Cone>
void debugDrawCylinderKind(const vec3& a, const vec3& b, float radius, paLuaTable colour, Duration duration)
{
    const vec4 c = readColour(colour);
    if (paDebugRenderer* r = debugRenderer())
        r->cylinder(Cone, a, b, radius, c, durationOf(duration));
}

template <bool Disk>
void debugDrawCircleKind(const vec3& centre, float radius, const vec3& normal, paLuaTable colour, Duration duration)
{
    const vec4 c = readColour(colour);
    if (paDebugRenderer* r = debugRenderer())
        r->circle(Disk, centre, radius, normal, c, durationOf(duration));
}

void debugDrawCapsuleLua(const vec3& a, const vec3& b, float radius, const vec3& third, paLuaTable colour,
                      Duration duration)
{
    const vec4 c = readColour(colour);
    if (paDebugRenderer* r = debugRenderer())
        r->capsule(a, b, radius, third, c, durationOf(duration));
}

template <bool Solid>
void debugDrawSphereKind(const vec3& centre, float radius, paLuaTable colour, Duration duration)
{
    const vec4 c = readColour(colour);
    if (paDebugRenderer* r = debugRenderer())
        r->sphere(centre, radius, c, durationOf(duration), Solid);
}

void debugDrawText(const char* text, const vec3& position, paLuaTable colour, paLuaOptional<float> size,
                   Duration duration)
{
    const vec4 c = readColour(colour);
    if (paDebugRenderer* r = debugRenderer())
        r->text(text, position, c, size.present ? size.value : 0.5f, durationOf(duration));
}

void debugDrawTriangleLua(const vec3& a, const vec3& b, const vec3& c3, paLuaTable colour, Duration duration)
{
    const vec4 c = readColour(colour);
    if (paDebugRenderer* r = debugRenderer())
        r->triangle(a, b, c3, c, durationOf(duration));
}

void debugDrawDistribution(const vec2& from, const vec2& to, float first, float second, paLuaOptional<float> marker,
                           paLuaTable colour, paLuaOptional<float> scale, paLuaOptional<bool> flag, Duration duration)
{
    const vec4 c = readColour(colour);
    // The marker sits along the first axis only.
    const vec2 at(from.x + (to.x - from.x) * marker.value, from.y);
    if (paDebugRenderer* r = debugRenderer())
        r->distribution(from, to, first, second, marker.present ? &at : nullptr, c, scale.present ? scale.value : 1.0f,
                        flag.present && flag.value, durationOf(duration));
}

void debugDrawAxis(const vec3& position, const quat& rotation, float size, Duration duration)
{
    float m[16];
    setIdentityMatrix(m);
    matrix33FromQuat(m, rotation);
    if (paDebugRenderer* r = debugRenderer())
        r->axis(position, m, size, durationOf(duration));
}

void debugDrawFrame(const frame& f, float size, Duration duration)
{
    float m[16];
    setIdentityMatrix(m);
    matrix33FromQuat(m, f.q);
    if (paDebugRenderer* r = debugRenderer())
        r->axis(f.t, m, size, durationOf(duration));
}

} // namespace

void luaRegisterDebugDraw(paLuaTableScope& scope)
{
    using K = paDebugRenderer::LineKind;
    const paLuaFunctionEntry functions[] = {
        PA_LUA_FUNCTION(debugExpire),
        PA_LUA_FUNCTION(debugRender),
        PA_LUA_FUNCTION(debugDrawBox),
        luaFunctionEntry("debugDrawRectangle", &debugDrawLineKind<K::Rectangle>),
        PA_LUA_FUNCTION(debugDrawTexturedRectangle),
        luaFunctionEntry("debugDrawLine3", &debugDrawLineKind<K::Line>),
        PA_LUA_FUNCTION(debugDrawLine2),
        luaFunctionEntry("debugDrawArrow3", &debugDrawLineKind<K::Arrow>),
        luaFunctionEntry("debugDrawCylinder", &debugDrawCylinderKind<false>),
        luaFunctionEntry("debugDrawCone", &debugDrawCylinderKind<true>),
        luaFunctionEntry("debugDrawCircle", &debugDrawCircleKind<false>),
        luaFunctionEntry("debugDrawDisk", &debugDrawCircleKind<true>),
        luaFunctionEntry("debugDrawCapsule", &debugDrawCapsuleLua),
        luaFunctionEntry("debugDrawSphere", &debugDrawSphereKind<false>),
        luaFunctionEntry("debugDrawSolidSphere", &debugDrawSphereKind<true>),
        PA_LUA_FUNCTION(debugDrawText),
        luaFunctionEntry("debugDrawTriangle", &debugDrawTriangleLua),
        PA_LUA_FUNCTION(debugDrawDistribution),
        PA_LUA_FUNCTION(debugDrawAxis),
        PA_LUA_FUNCTION(debugDrawFrame),
    };
    luaAddFunctions(scope, functions);
}
