#include "game/players/tactics/CBowlingOutcome.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

float CBowlingOutcome::averageRunRate(int32_t z) const
{
    const float balls = float(zones[z].ballsBowled);
    const float runs = float(zones[z].runsConceded);
    return balls > 0.0f ? runs / balls : 0.0f;
}

void CBowlingOutcome::setWicketSideChange(int32_t value, int32_t side)
{
    if (side == wicketSide)
        return;
    wicketSide = side;
    wicketSideChange = uint16_t(uint32_t(value));
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CBowlerWicketSideClassInfo;
paLuaClassInfo g_CBowlingOutcomeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBowlingOutcome, g_CBowlingOutcomeRegistration);

namespace {

using Zone = paLuaRange<1, CBowlingOutcome::kZones, "the bowling zone is 1 to 15">;

paLuaOwned<CBowlingOutcome> luaClone(const CBowlingOutcome& outcome)
{
    paLuaOwned<CBowlingOutcome> copy;
    copy.value = outcome;
    copy.value.zoneCapacity = CBowlingOutcome::kZones;
    return copy;
}
int32_t luaZoneIndex(const CBowlingOutcome&, paLuaRange<1, 5, "the bowling line is 1 to 5"> line,
                     paLuaRange<1, 3, "the bowling length is 1 to 3"> length)
{
    return CBowlingOutcome::zoneIndex(int32_t(line.value - 1), int32_t(length.value - 1)) + 1;
}
float luaRunRate(const CBowlingOutcome& outcome, Zone z)
{
    return outcome.averageRunRate(int32_t(z.value - 1));
}
int32_t luaBouncers(const CBowlingOutcome& outcome, Zone z)
{
    return outcome.zones[z.value - 1].bouncersBowled;
}
// Counters wrap like the 32-bit integers they are.
template <int32_t CBowlingZoneOutcome::*Counter>
void luaAdd(CBowlingOutcome& outcome, Zone z, int32_t n)
{
    int32_t& counter = outcome.zones[z.value - 1].*Counter;
    counter = int32_t(uint32_t(counter) + uint32_t(n));
}
int32_t luaWicketSideChange(const CBowlingOutcome& outcome)
{
    return outcome.wicketSideChange;
}
void luaSetWicketSideChange(CBowlingOutcome& outcome, int32_t value, CBowlerWicketSide side)
{
    outcome.setWicketSideChange(value, side);
}

} // namespace

void luaRegisterCBowlingOutcome(paLuaTableScope& scope)
{
    paLuaEnumBuilder side;
    luaBeginEnum(scope.state(), side, &g_CBowlerWicketSideClassInfo, "CBowlerWicketSide");
    side.addValue(kWicketSide_Over, "Over").addValue(kWicketSide_Around, "Around").setCount(kWicketSideCount);
    side.close();
    using O = CBowlingOutcome;
    using Z = CBowlingZoneOutcome;
    // Owned instances are what clone hands out; a constructed one is fresh.
    luaBeginClass<O>(scope, "CBowlingOutcome")
        .ownedConstructor<>()
        .method("clone", luaClone)
        .method("getBowlingZoneIndex", luaZoneIndex)
        .method("getAverageRunRate", luaRunRate)
        .method("getBouncersBowled", luaBouncers)
        .method("addRuns", luaAdd<&Z::runsConceded>)
        .method("addBallsBowled", luaAdd<&Z::ballsBowled>)
        .method("addBouncers", luaAdd<&Z::bouncersBowled>)
        .method("getWicketSideChange", luaWicketSideChange)
        .method("setWicketSideChange", luaSetWicketSideChange);
}
