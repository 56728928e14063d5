#pragma once
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <type_traits>

// An axis-aligned rectangle of two corners.
struct CRectangle {
    vec2 min;
    vec2 max;

    CRectangle() = default;
    constexpr CRectangle(const vec2& min_, const vec2& max_) : min(min_), max(max_) {}

    // Strictly inside: a point on an edge is not contained.
    bool containsPoint(const vec2& p) const { return min.x < p.x && p.x < max.x && min.y < p.y && p.y < max.y; }
    vec2 getCentre() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
};

static_assert(sizeof(CRectangle) == 16 && std::is_trivially_copyable_v<CRectangle>);

// Lua value class: each instance holds a copy.
PA_LUA_VALUE_CLASS(CRectangle, g_CRectangleClassInfo);
void luaRegisterCRectangle(paLuaTableScope& scope);
