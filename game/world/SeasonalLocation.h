#pragma once
// The season a match is played in, which chooses the climate: the game
// data's enum, used by the ground info and the weather.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum SeasonalLocation : int32_t {
    SeasonalLocation_AustralianSummer = 0,
    SeasonalLocation_EnglishSummer = 1,
    SeasonalLocation_IndianSummer = 2,
    SeasonalLocation_SouthAfricanSummer = 3,
    SeasonalLocation_WestIndianSummer = 4,
    SeasonalLocation_Count = 5,
};

PA_LUA_VALUE_CLASS(SeasonalLocation, g_SeasonalLocationClassInfo);
extern int32_t g_SeasonalLocationRegistration;
// The enum "SeasonalLocation" (with Count).
void luaRegisterSeasonalLocation(paLuaTableScope& scope);
