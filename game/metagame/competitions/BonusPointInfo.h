#pragma once
// One bonus-point band of a competition: points for a first innings whose
// runs (or wickets lost) lie from minRequired to maxRequired.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct BonusPointInfo {
    static constexpr uint16_t kNoUpperBound = 65535;

    uint16_t minRequired = 0;
    uint16_t maxRequired = 0;
    uint8_t points = 0;

    // The points this band pays for that value (0 outside it).
    int32_t pointsFor(int32_t value) const
    {
        const bool inside = value >= minRequired && (maxRequired == kNoUpperBound || value <= maxRequired);
        return inside ? points : 0;
    }
};

PA_LUA_CLASS(BonusPointInfo, g_BonusPointInfoClassInfo);
