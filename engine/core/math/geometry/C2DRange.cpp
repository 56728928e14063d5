/*
 * Interpolates a two-axis interval, prints it and exposes it to Lua scripts. Both interpolations
 * run each axis on its own parameter and differ only in how they join the two values. Neither
 * clamps, so parameters outside 0 to 1 extrapolate past the bounds.
 */
#include "engine/core/math/paMathText.h"
#include "engine/core/math/geometry/C2DRange.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"

float C2DRange::lerp(float a, float b) const
{
    const float lx = minX + (maxX - minX) * a;
    const float ly = minY + (maxY - minY) * b;
    return (lx + ly) * 0.5f;
}

// With x from 0 to 10 and y from 2 to 4, munge(0.5, 0.5) is 5 * 3 = 15, where lerp gives (5 + 3) /
// 2 = 4.
float C2DRange::munge(float a, float b) const
{
    const float lx = minX + (maxX - minX) * a;
    const float ly = minY + (maxY - minY) * b;
    return lx * ly;
}

int32_t toText(char* out, int32_t capacity, const C2DRange& r)
{
    return formatMathText(out, capacity, "[%.2f, %.2f], [%.2f, %.2f]", double(r.minX), double(r.minY), double(r.maxX),
                          double(r.maxY));
}

// ---------------------------------------------------------------- Lua class "C2DRange"

paLuaClassInfo g_C2DRangeClassInfo;
PA_LUA_REGISTRATION(luaRegisterC2DRange, g_C2DRangeRegistration);

void luaRegisterC2DRange(paLuaTableScope& scope)
{
    // The constructor takes the x bounds first: C2DRange(minX, maxX, minY, maxY).
    luaBeginValueClass<C2DRange>(scope, "C2DRange", 4, luaConstructValue<C2DRange, float, float, float, float>)
        .field("minX", &C2DRange::minX)
        .field("minY", &C2DRange::minY)
        .field("maxX", &C2DRange::maxX)
        .field("maxY", &C2DRange::maxY)
        .method("contains", &C2DRange::contains)
        .method("lerp", &C2DRange::lerp)
        .method("munge", &C2DRange::munge)
        .toString<223>(&toText);
}
