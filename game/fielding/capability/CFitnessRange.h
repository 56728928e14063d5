#pragma once
// A number's fitness for a choice: 0 outside the valid range, 1 in the
// sweet spot inside it, and straight ramps between.
#include "engine/core/math/geometry/CRange.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <type_traits>

struct CFitnessRange {
    CRange valid;
    CRange sweetSpot;

    CFitnessRange() = default;
    // valid = [validMin, validMax], sweetSpot = [sweetSpotMin, sweetSpotMax],
    // each average its midpoint.
    CFitnessRange(float validMin, float sweetSpotMin, float sweetSpotMax, float validMax)
        : valid(validMin, validMax), sweetSpot(sweetSpotMin, sweetSpotMax)
    {
    }

    // 1 in the sweet spot; rising from 0 at valid.min to it and falling from
    // it to 0 at valid.max; 0 where the ramp used has no width; clamped to
    // [0, 1].
    float calculateValidWithSweetSpot(float x) const;
};

static_assert(sizeof(CFitnessRange) == 24 && std::is_trivially_copyable_v<CFitnessRange>);

PA_LUA_VALUE_CLASS(CFitnessRange, g_CFitnessRangeClassInfo);
extern int32_t g_CFitnessRangeRegistration;
void luaRegisterCFitnessRange(paLuaTableScope& scope);
