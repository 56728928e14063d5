#pragma once
// The experience awards the scripts count in the party member statistics
// (each has a counter named after it); when one is given is the scripts'
// rule. Bound to Lua as the enum "CricketAwards".
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum CricketAwards : int32_t {
    ExpAward_Advance,
    ExpAward_Attack,
    ExpAward_BadLuck,
    ExpAward_Bodyline,
    ExpAward_Bouncer,
    ExpAward_CarryYourBat,
    ExpAward_Catchy,
    ExpAward_CaughtAndBowled,
    ExpAward_Challenge,
    ExpAward_Defend,
    ExpAward_DirectHit,
    ExpAward_Dive,
    ExpAward_Edgy,
    ExpAward_Fifty,
    ExpAward_FiftyPartnership,
    ExpAward_FiveWickets,
    ExpAward_Hattrick,
    ExpAward_InTheDeep,
    ExpAward_LBW,
    ExpAward_OneHundred,
    ExpAward_OneHundredFifty,
    ExpAward_OneHundredPartnership,
    ExpAward_RearGuard,
    ExpAward_Sightscreen,
    ExpAward_SlipCatch,
    ExpAward_Stumpy,
    ExpAward_Sweeper,
    ExpAward_TeamGame,
    ExpAward_TenWickets,
    ExpAward_ThreeRuns,
    ExpAward_TwoHundred,
    ExpAward_TwoHundredPartnership,
    ExpAward_WhateverItTakes,
    ExpAward_TheGentlemanlyThing,
    CricketAwardsCount,
};

// The enumerator's name, which is also its counter's name; null outside the enum.
const char* cricketAwardName(int32_t award);

PA_LUA_VALUE_CLASS(CricketAwards, g_CricketAwardsClassInfo);
extern int32_t g_CricketAwardsRegistration;
void luaRegisterCricketAwards(paLuaTableScope& scope);
