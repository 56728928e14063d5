#pragma once
// How a bowler has fared against one batter: per bowling zone (5 lines x 3
// lengths) the balls, runs and bouncers, and the side of the wicket bowled
// from with the value recorded when it last changed. 204 bytes, kept inside
// the team tactics and saved with them, so the layout is fixed.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

enum CBowlerWicketSide : int32_t {
    kWicketSide_Over = 0,
    kWicketSide_Around = 1,
    kWicketSideCount = 2,
};

struct CBowlingZoneOutcome {
    int32_t ballsBowled = 0;
    int32_t runsConceded = 0;
    int32_t bouncersBowled = 0;
};

struct CBowlingOutcome {
    static constexpr int32_t kLines = 5;
    static constexpr int32_t kLengths = 3;
    static constexpr int32_t kZones = kLines * kLengths;

    int32_t zoneCount = kZones;
    int32_t zoneCapacity = kZones;
    int32_t reserved[2] = {};
    CBowlingZoneOutcome zones[kZones];
    int32_t wicketSide = kWicketSide_Over;
    uint16_t wicketSideChange = 0;
    uint16_t reserved2 = 0;

    // Zone z (0-based) of line and length codes: line x 3 + length.
    static int32_t zoneIndex(int32_t line, int32_t length) { return line * kLengths + length; }
    // runs / balls as floats; 0 without balls. z is 0 to 14.
    float averageRunRate(int32_t z) const;
    // A change of side stores the side and the value's low 16 bits; the
    // same side again keeps the first value.
    void setWicketSideChange(int32_t value, int32_t side);
};
static_assert(offsetof(CBowlingOutcome, zones) == 16 && offsetof(CBowlingOutcome, wicketSide) == 196 &&
                  offsetof(CBowlingOutcome, wicketSideChange) == 200 && sizeof(CBowlingOutcome) == 204,
              "a bowling outcome keeps its saved layout");

PA_LUA_VALUE_CLASS(CBowlerWicketSide, g_CBowlerWicketSideClassInfo);
PA_LUA_CLASS(CBowlingOutcome, g_CBowlingOutcomeClassInfo);
extern int32_t g_CBowlingOutcomeRegistration;
// The enum "CBowlerWicketSide" and "CBowlingOutcome" (zones 1 to 15, lines
// 1 to 5 and lengths 1 to 3 in Lua, others a Lua error): clone,
// getBowlingZoneIndex, getAverageRunRate, getBouncersBowled, addRuns,
// addBallsBowled, addBouncers, getWicketSideChange, setWicketSideChange.
void luaRegisterCBowlingOutcome(paLuaTableScope& scope);
