/*
 * Makes the SeasonalLocation enum known to Lua, so that scripts can name the season of a match by
 * the same values as the C++ code.
 */
#include "game/world/SeasonalLocation.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

paLuaClassInfo g_SeasonalLocationClassInfo;
PA_LUA_REGISTRATION(luaRegisterSeasonalLocation, g_SeasonalLocationRegistration);

void luaRegisterSeasonalLocation(paLuaTableScope& scope)
{
    paLuaEnumBuilder e;
    luaBeginEnum(scope.state(), e, &g_SeasonalLocationClassInfo, "SeasonalLocation");
    // A value added to the enum needs its own addValue here before scripts can name it.
    e.addValue(SeasonalLocation_AustralianSummer, "AustralianSummer")
        .addValue(SeasonalLocation_EnglishSummer, "EnglishSummer")
        .addValue(SeasonalLocation_IndianSummer, "IndianSummer")
        .addValue(SeasonalLocation_SouthAfricanSummer, "SouthAfricanSummer")
        .addValue(SeasonalLocation_WestIndianSummer, "WestIndianSummer")
        .setCount(SeasonalLocation_Count);
    e.close();
}
