#pragma once
// What a bowling statistics table lists: the scripts fill one and hand it
// to the builders of the rows, which keep only the rows that pass it.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CBowlingStatisticFilters {
    paString clubName; // a part of the row's club name (case-sensitive); empty for any club
    int32_t minBalls = 1;
    int32_t minWickets = 0;
    int32_t min5WI = 0;
    int32_t min10WM = 0;
};

PA_LUA_CLASS(CBowlingStatisticFilters, g_CBowlingStatisticFiltersClassInfo);
extern int32_t g_CBowlingStatisticFiltersRegistration;
// "CBowlingStatisticFilters" (constructible): the fields as properties and
// set(other).
void luaRegisterCBowlingStatisticFilters(paLuaTableScope& scope);
