#include "game/metagame/players/CricketAwards.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

namespace {
// ORDER: CricketAwards.
const char* const kCricketAwardNames[] = {
    "ExpAward_Advance",          "ExpAward_Attack",
    "ExpAward_BadLuck",          "ExpAward_Bodyline",
    "ExpAward_Bouncer",          "ExpAward_CarryYourBat",
    "ExpAward_Catchy",           "ExpAward_CaughtAndBowled",
    "ExpAward_Challenge",        "ExpAward_Defend",
    "ExpAward_DirectHit",        "ExpAward_Dive",
    "ExpAward_Edgy",             "ExpAward_Fifty",
    "ExpAward_FiftyPartnership", "ExpAward_FiveWickets",
    "ExpAward_Hattrick",         "ExpAward_InTheDeep",
    "ExpAward_LBW",              "ExpAward_OneHundred",
    "ExpAward_OneHundredFifty",  "ExpAward_OneHundredPartnership",
    "ExpAward_RearGuard",        "ExpAward_Sightscreen",
    "ExpAward_SlipCatch",        "ExpAward_Stumpy",
    "ExpAward_Sweeper",          "ExpAward_TeamGame",
    "ExpAward_TenWickets",       "ExpAward_ThreeRuns",
    "ExpAward_TwoHundred",       "ExpAward_TwoHundredPartnership",
    "ExpAward_WhateverItTakes",  "ExpAward_TheGentlemanlyThing",
};
static_assert(sizeof kCricketAwardNames / sizeof kCricketAwardNames[0] == CricketAwardsCount);
} // namespace

const char* cricketAwardName(int32_t award)
{
    return award >= 0 && award < CricketAwardsCount ? kCricketAwardNames[award] : nullptr;
}

paLuaClassInfo g_CricketAwardsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCricketAwards, g_CricketAwardsRegistration);

void luaRegisterCricketAwards(paLuaTableScope& scope)
{
    luaAddEnum(scope.state(), &g_CricketAwardsClassInfo, "CricketAwards", kCricketAwardNames, CricketAwardsCount);
}
