/*
 * Sums a set of match reward points and exposes the set to Lua, where scripts can create one and
 * read its fields but not set them.
 */
#include "game/metagame/career/CCareerRewardPoints.h"

#include "engine/luabind/paLuaBind.h"

uint32_t CCareerRewardPoints::total() const
{
    // A field added to the struct must be added here as well, or it is missing from the sum that
    // computeEarnedRewardPoints returns.
    return battingPool + bowlingPool + fifty + hundred + maiden + fiveWickets + manOfTheMatch;
}

paLuaClassInfo g_CCareerRewardPointsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCareerRewardPoints, g_CCareerRewardPointsRegistration);

void luaRegisterCCareerRewardPoints(paLuaTableScope& scope)
{
    using P = CCareerRewardPoints;
    luaBeginClass<P>(scope, "CCareerRewardPoints")
        .ownedConstructor<>()
        .readOnlyField("battingPool", &P::battingPool)
        .readOnlyField("bowlingPool", &P::bowlingPool)
        .readOnlyField("fifty", &P::fifty)
        .readOnlyField("hundred", &P::hundred)
        .readOnlyField("maiden", &P::maiden)
        .readOnlyField("fiveWickets", &P::fiveWickets)
        .readOnlyField("manOfTheMatch", &P::manOfTheMatch);
}
