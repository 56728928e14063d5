/*
 * Looks up a fielder's sprint wait in a side's record, and shows the side's collect and wait lists
 * to Lua. The registration function binds the two entry types and then the two side records. A
 * list property goes through a template whose Band argument picks the array element, and it hands
 * the script a fresh table of copies, so changing that table leaves the record as it was.
 */
#include "game/fielding/reach/CTeamBallKnowledge.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/fielding/knowledge/paKnowledgeListLua.h"

#include <lua.hpp>

bool findSprintWait(const CTeamBallWaitKnowledge& side, uint8_t id, CPlayerBallWait* out)
{
    const CPlayerBallWaitList& sprint = side.waits[3];
    const int32_t n = sprint.size();
    // The list is ordered by wait node and not by id, so a miss costs a full scan.
    for (int32_t i = 0; i < n; ++i)
        if (sprint.entries[i].id == id) {
            *out = sprint.entries[i];
            return true;
        }
    return false;
}

paLuaClassInfo g_CPlayerBallCollectClassInfo;
paLuaClassInfo g_CPlayerBallWaitClassInfo;
paLuaClassInfo g_CTeamBallCollectDistanceKnowledgeClassInfo;
paLuaClassInfo g_CTeamBallWaitKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTeamBallKnowledge, g_CTeamBallKnowledgeRegistration);

namespace {

using Collect = CPlayerBallCollect;
using Wait = CPlayerBallWait;
using TeamCollects = CTeamBallCollectDistanceKnowledge;
using TeamWaits = CTeamBallWaitKnowledge;

paLuaId collectId(const Collect& c) { return paLuaId{c.id}; }
// Both node indices of a collect go through the same conversion, so a script can compare index
// with endIndex.
int32_t collectIndex(const Collect& c) { return ballPathLuaIndex(c.index); }
int32_t collectEndIndex(const Collect& c) { return ballPathLuaIndex(c.endIndex); }
paLuaId waitId(const Wait& w) { return paLuaId{w.id}; }
int32_t waitNode(const Wait& w) { return ballPathLuaIndex(w.waitIndex); }

// The band is a template argument because the property is bound as a plain function pointer, which
// has no room for a band number.
template <int32_t Band>
paLuaPushed teamCollects(const TeamCollects& k, lua_State* L)
{
    return luaPushKnowledgeList(L, k.withinBoundsCollects[Band]);
}
template <int32_t Band>
paLuaPushed teamWaits(const TeamWaits& k, lua_State* L)
{
    return luaPushKnowledgeList(L, k.waits[Band]);
}

} // namespace

void luaRegisterCTeamBallKnowledge(paLuaTableScope& scope)
{
    luaBeginValueClass<Collect>(scope, "CPlayerBallCollect", 0, luaConstructValue<Collect>)
        .property("id", &collectId)
        .readOnlyField("distance", &Collect::distance)
        .property("index", &collectIndex)
        .property("endIndex", &collectEndIndex);
    luaBeginValueClass<Wait>(scope, "CPlayerBallWait", 0, luaConstructValue<Wait>)
        .property("id", &waitId)
        .readOnlyField("interceptTime", &Wait::interceptTime)
        .readOnlyField("waitTime", &Wait::waitTime)
        .property("waitIndex", &waitNode);
    // Band number and property name must agree, 0 for walk up to 3 for sprint; a swapped pair
    // would still compile and give scripts another band's fielders.
    luaBeginValueClass<TeamCollects>(scope, "CTeamBallCollectDistanceKnowledge", 0, luaConstructValue<TeamCollects>)
        .property("withinBoundsWalkCollects", &teamCollects<0>)
        .property("withinBoundsJogCollects", &teamCollects<1>)
        .property("withinBoundsRunCollects", &teamCollects<2>)
        .property("withinBoundsSprintCollects", &teamCollects<3>)
        .fetchSize();
    luaBeginValueClass<TeamWaits>(scope, "CTeamBallWaitKnowledge", 0, luaConstructValue<TeamWaits>)
        .property("walkWaits", &teamWaits<0>)
        .property("jogWaits", &teamWaits<1>)
        .property("runWaits", &teamWaits<2>)
        .property("sprintWaits", &teamWaits<3>)
        .fetchSize();
}
