#include "game/metagame/statistics/CBowlingStatisticFilters.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBowlingStatisticFiltersClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBowlingStatisticFilters, g_CBowlingStatisticFiltersRegistration);

void luaRegisterCBowlingStatisticFilters(paLuaTableScope& scope)
{
    using F = CBowlingStatisticFilters;
    luaBeginClass<F>(scope, "CBowlingStatisticFilters")
        .ownedConstructor<>()
        .field("clubName", &F::clubName)
        .field("minBalls", &F::minBalls)
        .field("minWickets", &F::minWickets)
        .field("min5WI", &F::min5WI)
        .field("min10WM", &F::min10WM)
        .assignment("set");
}
