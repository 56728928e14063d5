#include "game/metagame/statistics/CBattingStatisticFilters.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBattingStatisticFiltersClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBattingStatisticFilters, g_CBattingStatisticFiltersRegistration);

void luaRegisterCBattingStatisticFilters(paLuaTableScope& scope)
{
    using F = CBattingStatisticFilters;
    luaBeginClass<F>(scope, "CBattingStatisticFilters")
        .ownedConstructor<>()
        .field("clubName", &F::clubName)
        .field("minMatches", &F::minMatches)
        .field("minRuns", &F::minRuns)
        .field("minHighscore", &F::minHighscore)
        .field("minAverage", &F::minAverage)
        .field("minHundreds", &F::minHundreds)
        .field("minFifties", &F::minFifties)
        .field("minStrikeRate", &F::minStrikeRate)
        .assignment("set");
}
