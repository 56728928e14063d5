#pragma once
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <type_traits>

// A single-nappe cone: the vertex, the axis, and the cosine of the
// half-angle (not an angle).
struct cone {
    vec3 vertex;
    vec3 axis;
    float cosfAngle = 0.0f;

    cone() = default;
    constexpr cone(const vec3& vertex_, const vec3& axis_, float cosfAngle_)
        : vertex(vertex_), axis(axis_), cosfAngle(cosfAngle_)
    {
    }
};

static_assert(sizeof(cone) == 36 && std::is_trivially_copyable_v<cone>);

// Lua value class: each instance holds a copy. A non-unit axis is kept as given.
PA_LUA_VALUE_CLASS(cone, g_coneClassInfo);
void luaRegisterCone(paLuaTableScope& scope);
