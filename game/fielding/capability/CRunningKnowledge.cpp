/*
 * Clears the two running knowledge records and exposes them to Lua. The values themselves are
 * computed elsewhere; scripts get read access to them and one method that changes a record, reset.
 * A single registration function binds both classes, the batter's record first and then the
 * team's.
 */
#include "game/fielding/capability/CRunningKnowledge.h"

#include "engine/luabind/paLuaBind.h"

#include <cstring>

// Filling with memset is allowed because both records are trivially copyable, which the header
// asserts. It clears the padding along with the fields, so two reset records match byte for byte.
void CRunningKnowledge::reset() { memset(static_cast<void*>(this), 0, sizeof *this); }
void CTeamRunningKnowledge::reset() { memset(static_cast<void*>(this), 0, sizeof *this); }

// ---------------------------------------------------------------- Lua classes "CRunningKnowledge", "CTeamRunningKnowledge"

paLuaClassInfo g_CRunningKnowledgeClassInfo;
paLuaClassInfo g_CTeamRunningKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRunningKnowledge, g_CRunningKnowledgeRegistration);

namespace {

using RK = CRunningKnowledge;
using TRK = CTeamRunningKnowledge;

// A record made from Lua belongs to no batter yet.
void runningKnowledgeConstruct(lua_State*, const paLuaClassInfo*, void* storage, int)
{
    // The storage is treated as raw memory, so it is cleared before anything is set. The id comes
    // after the reset, which would otherwise turn it back into 0. A script that later calls reset
    // on the record therefore sees id 0, not 128.
    RK* record = static_cast<RK*>(storage);
    record->reset();
    record->id = 128;
}
// Wraps the plain byte in paLuaId, so the binding handles it as an id rather than as a number.
// This is why id is bound as a property through a function while the other values are bound as
// fields.
paLuaId runningKnowledgeId(const RK& k) { return paLuaId{k.id}; }

} // namespace

void luaRegisterCRunningKnowledge(paLuaTableScope& scope)
{
    // timeToSafeCrease and wantsMoreRuns are not bound, so scripts cannot read them from this
    // record.
    luaBeginValueClass<RK>(scope, "CRunningKnowledge", 0, runningKnowledgeConstruct)
        .fetchSize()
        .method("reset", &RK::reset)
        .property("id", &runningKnowledgeId)
        .readOnlyField("runSpeed", &RK::runSpeed)
        .readOnlyField("position", &RK::position)
        .readOnlyField("state", &RK::state)
        .readOnlyField("crease", &RK::crease)
        .readOnlyField("lastCrease", &RK::lastCrease)
        .readOnlyField("count", &RK::count)
        .readOnlyField("distanceToCloseCrease", &RK::distanceToCloseCrease)
        .readOnlyField("distanceToFarCrease", &RK::distanceToFarCrease)
        .readOnlyField("timeToCloseCrease", &RK::timeToCloseCrease)
        .readOnlyField("timeToWalkToCloseCrease", &RK::timeToWalkToCloseCrease)
        .readOnlyField("timeToFarCrease", &RK::timeToFarCrease)
        .readOnlyField("timeForCompleteRun", &RK::timeForCompleteRun)
        .readOnlyField("distanceToSafeCrease", &RK::distanceToSafeCrease);
    // No construct function is given here, unlike for the batter's record, since this record has
    // no id to set.
    luaBeginValueClass<TRK>(scope, "CTeamRunningKnowledge")
        .fetchSize()
        .method("reset", &TRK::reset)
        .readOnlyField("timeForOneRunToStrikerCrease", &TRK::timeForOneRunToStrikerCrease)
        .readOnlyField("timeForOneRunToNonStrikerCrease", &TRK::timeForOneRunToNonStrikerCrease)
        .readOnlyField("timeForTwoRunsToStrikerCrease", &TRK::timeForTwoRunsToStrikerCrease)
        .readOnlyField("timeForTwoRunsToNonStrikerCrease", &TRK::timeForTwoRunsToNonStrikerCrease)
        .readOnlyField("strikerEndOutOfCrease", &TRK::strikerEndOutOfCrease)
        .readOnlyField("nonStrikerEndOutOfCrease", &TRK::nonStrikerEndOutOfCrease)
        .readOnlyField("strikerTimeToCompleteOneRun", &TRK::strikerTimeToCompleteOneRun)
        .readOnlyField("nonStrikerTimeToCompleteOneRun", &TRK::nonStrikerTimeToCompleteOneRun)
        .readOnlyField("timeToSafetyAtStrikerEnd", &TRK::timeToSafetyAtStrikerEnd)
        .readOnlyField("timeToSafetyAtNonStrikerEnd", &TRK::timeToSafetyAtNonStrikerEnd)
        .readOnlyField("runsDesired", &TRK::runsDesired);
}
