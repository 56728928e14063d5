#pragma once
// The reward points of a career match: what a match offers the career
// player (scaled by the level of the competition) and what he earned in it.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CCareerRewardPoints {
    static constexpr int32_t kFieldCount = 7;

    uint32_t battingPool = 0;
    uint32_t bowlingPool = 0;
    uint32_t fifty = 0;
    uint32_t hundred = 0;
    uint32_t maiden = 0;
    uint32_t fiveWickets = 0;
    uint32_t manOfTheMatch = 0;

    // The seven fields summed (wrapping at 32 bits).
    uint32_t total() const;
};
static_assert(sizeof(CCareerRewardPoints) == 4 * CCareerRewardPoints::kFieldCount);

PA_LUA_CLASS(CCareerRewardPoints, g_CCareerRewardPointsClassInfo);
extern int32_t g_CCareerRewardPointsRegistration;
// "CCareerRewardPoints" (constructible, all 0): the seven read-only fields.
void luaRegisterCCareerRewardPoints(paLuaTableScope& scope);
