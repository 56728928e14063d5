/*
 * Grades a number by where it falls between two nested ranges, and lets scripts build the ranges
 * from four bounds.
 */
#include "game/fielding/capability/CFitnessRange.h"

#include "engine/luabind/paLuaBind.h"

namespace {

float fitnessRangeClamped(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

} // namespace

float CFitnessRange::calculateValidWithSweetSpot(float x) const
{
    // Tested first, ends included, so the sweet spot scores 1 even where a ramp has no width.
    if (sweetSpot.min <= x && x <= sweetSpot.max)
        return 1.0f;
    if (x < sweetSpot.min) {
        // With valid 0 to 10 and sweet spot 4 to 6, x = 1 gives 1 / 4 = 0.25. An x below valid.min
        // goes negative and is clamped to 0.
        const float ramp = sweetSpot.min - valid.min;
        return ramp > 0.0f ? fitnessRangeClamped((x - valid.min) / ramp) : 0.0f;
    }
    const float ramp = valid.max - sweetSpot.max;
    // In the same ranges x = 9 gives 1 - 3 / 4 = 0.25.
    return ramp > 0.0f ? fitnessRangeClamped(1.0f - (x - sweetSpot.max) / ramp) : 0.0f;
}

// ---------------------------------------------------------------- Lua class "CFitnessRange"

paLuaClassInfo g_CFitnessRangeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFitnessRange, g_CFitnessRangeRegistration);

namespace {

// CFitnessRange() is all zeros; CFitnessRange(validMin, sweetSpotMin,
// sweetSpotMax, validMax) sets both ranges.
void constructFitnessRange(lua_State* L, const paLuaClassInfo*, void* storage, int n)
{
    if (n == 0) {
        new (storage) CFitnessRange();
        return;
    }
    float bounds[4];
    // The numbers start at stack index 2. Once any argument is given all four are needed, as
    // luaL_checknumber raises an error on a missing one.
    for (int i = 0; i < 4; ++i)
        bounds[i] = float(luaL_checknumber(L, 2 + i));
    new (storage) CFitnessRange(bounds[0], bounds[1], bounds[2], bounds[3]);
}

} // namespace

void luaRegisterCFitnessRange(paLuaTableScope& scope)
{
    luaBeginValueClass<CFitnessRange>(scope, "CFitnessRange", 0, constructFitnessRange)
        .field("valid", &CFitnessRange::valid)
        .field("sweetSpot", &CFitnessRange::sweetSpot)
        .method("calculateValidWithSweetSpot", &CFitnessRange::calculateValidWithSweetSpot);
}
