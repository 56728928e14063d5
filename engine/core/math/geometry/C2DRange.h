#pragma once
// A two-dimensional interval that scripts describe areas with. No
// constructor orders anything: min above max is kept as given.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

// A two-dimensional interval. The constructor takes the x bounds first; the
// fields are stored minX, minY, maxX, maxY.
struct C2DRange {
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;

    C2DRange() = default;
    constexpr C2DRange(float minX_, float maxX_, float minY_, float maxY_)
        : minX(minX_), minY(minY_), maxX(maxX_), maxY(maxY_)
    {
    }

    // Inclusive on both axes.
    bool contains(float x, float y) const { return minX <= x && x <= maxX && minY <= y && y <= maxY; }
    // The mean, and the product, of the two axes' interpolated values.
    float lerp(float a, float b) const;
    float munge(float a, float b) const;
};

static_assert(sizeof(C2DRange) == 16 && std::is_trivially_copyable_v<C2DRange>);

// "[%.2f, %.2f], [%.2f, %.2f]" of minX, minY, maxX, maxY (field order), cut to
// fit; returns the characters stored.
int32_t toText(char* out, int32_t capacity, const C2DRange& r);

// Lua value class, registered through the registration list.
PA_LUA_VALUE_CLASS(C2DRange, g_C2DRangeClassInfo);
extern int32_t g_C2DRangeRegistration;
void luaRegisterC2DRange(paLuaTableScope& scope);
