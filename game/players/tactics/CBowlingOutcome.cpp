#include "game/players/tactics/CBowlingOutcome.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/players/tactics/detail/paBowlingOutcomeLua.h"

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

paLuaOwned<CBowlingOutcome> luaClone(const CBowlingOutcome& outcome)
{
    paLuaOwned<CBowlingOutcome> copy;
    copy.value = outcome;
    copy.value.zoneCapacity = CBowlingOutcome::kZones;
    return copy;
}
// The outcome is self.
CBowlingOutcome& outcomeItself(CBowlingOutcome& outcome, lua_State*) { return outcome; }

} // namespace

void luaRegisterCBowlingOutcome(paLuaTableScope& scope)
{
    paLuaEnumBuilder side;
    luaBeginEnum(scope.state(), side, &g_CBowlerWicketSideClassInfo, "CBowlerWicketSide");
    side.addValue(kWicketSide_Over, "Over").addValue(kWicketSide_Around, "Around").setCount(kWicketSideCount);
    side.close();
    using O = CBowlingOutcome;
    // Owned instances are what clone hands out; a constructed one is fresh.
    luaBeginClass<O>(scope, "CBowlingOutcome")
        .ownedConstructor<>()
        .method("clone", luaClone)
        .entries(&paBowlingOutcomeLua<O, &outcomeItself>::entries);
}
