#pragma once
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <type_traits>

// An axis-aligned ellipse. Only the inverse radii are kept; the radii are
// recomputed when read.
struct CEllipse {
    vec2 pos;
    float invRadiusX = 0.0f;
    float invRadiusY = 0.0f;

    CEllipse() = default;
    CEllipse(const vec2& centre, float radiusX, float radiusY)
        : pos(centre), invRadiusX(1.0f / radiusX), invRadiusY(1.0f / radiusY)
    {
    }

    vec2 radius() const { return {1.0f / invRadiusX, 1.0f / invRadiusY}; }
    // Boundary included.
    bool containsPoint(const vec2& p) const;
    // Where the line p + m d crosses the ellipse, the point further back
    // along d first; false when the line misses or only touches it.
    bool getChord(const vec2& p, const vec2& d, vec2* first, vec2* second) const;
};

static_assert(sizeof(CEllipse) == 16 && std::is_trivially_copyable_v<CEllipse>);

// Lua value class: each instance holds a copy.
PA_LUA_VALUE_CLASS(CEllipse, g_CEllipseClassInfo);
void luaRegisterCEllipse(paLuaTableScope& scope);
