#pragma once
// What a batting statistics table lists: the scripts fill one and hand it
// to the builders of the rows, which keep only the rows that pass it.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CBattingStatisticFilters {
    paString clubName; // a part of the row's club name (case-sensitive); empty for any club
    int32_t minMatches = 1;
    int32_t minRuns = 0;
    int32_t minHighscore = 0; // compared by magnitude, so a not-out score counts by its runs
    float minAverage = 0.0f;
    int32_t minHundreds = 0;
    int32_t minFifties = 0;
    float minStrikeRate = 0.0f;
};

PA_LUA_CLASS(CBattingStatisticFilters, g_CBattingStatisticFiltersClassInfo);
extern int32_t g_CBattingStatisticFiltersRegistration;
// "CBattingStatisticFilters" (constructible): the fields as properties and
// set(other).
void luaRegisterCBattingStatisticFilters(paLuaTableScope& scope);
