/*
 * Turns a fielder's per-node records into single answers about where and when he meets the ball,
 * and opens the four records to Lua. The native methods read a record together with a
 * CBallKnowledge path and write only to the caller's result. Segments hold node indices and
 * distances are stored by node, so a record makes sense only with the path it was computed from.
 * The Lua wrappers turn 1-based bands into 0-based ones on the way in and node indices into
 * 1-based ones on the way out.
 */
#include "game/fielding/reach/CPlayerBallKnowledge.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/fielding/ball/CInterceptInfo.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeListLua.h"

#include <lua.hpp>

namespace {

// A component outside 0 to 3 reads x, unlike playerBallBandValue, where it reads w.
float reachComponent(const vec4& v, int32_t component)
{
    switch (component) {
    case 1:
        return v.y;
    case 2:
        return v.z;
    case 3:
        return v.w;
    default:
        return v.x;
    }
}

} // namespace

// Picks a first and a last node, from a segment or from a search for the smallest distance, then
// reads times and positions off the path. out is written only once all checks have passed, so on
// false it keeps what it held.
bool CPlayerBallCollectDistanceKnowledge::getDistanceInterceptInfo(const CBallKnowledge& path, int32_t band,
                                                                   int32_t component, Time time,
                                                                   CPlayerBallDistanceIntercept* out) const
{
    if (band < 0 || band > 3)
        return false;
    int32_t first;
    int32_t last;
    const CBallPathSegmentList& segments = withinBoundsSegments[band];
    // Only the first segment counts, and component plays no part in this branch.
    if (!segments.empty()) {
        first = segments.entries[0].startIndex;
        last = segments.entries[0].endIndex;
    } else {
        const CBallPathSegment& stretch = path.currentToBoundarySegment;
        // A negative start index means that there is no stretch to search.
        if (stretch.startIndex < 0)
            return false;
        // The smallest distance of the stretch, the later node on a tie; node
        // 0 when nothing was computed.
        int32_t chosen = -1;
        float smallest = kPlayerBallNotComputed;
        // The distance list can be shorter than the path. When it is empty, end is at most -1, the
        // loop does not run and chosen becomes 0 below.
        const int32_t end = stretch.endIndex < distances.size() ? stretch.endIndex : distances.size() - 1;
        for (int32_t i = stretch.startIndex; i <= end; ++i) {
            const float d = reachComponent(distances.entries[i], component);
            // The first node is taken whatever its value. Distances 4, 2, 2 at nodes 3, 4, 5
            // choose node 5.
            if (chosen < 0 || d <= smallest) {
                chosen = i;
                smallest = d;
            }
        }
        // When all values are kPlayerBallNotComputed, the <= above has moved chosen to the last
        // node, so the value has to be tested as well as the index.
        if (chosen < 0 || smallest == kPlayerBallNotComputed)
            chosen = 0;
        first = last = chosen;
    }
    // Nodes 3 to 6 give startIndex 4, nodes 3 to 4 give 3. The start time and position still come
    // from node 3 in both cases, so startIndex need not be the node they belong to.
    const int32_t startIndex = last - first > 1 ? first + 1 : first;
    // Every node read lies on the path: a segment of an older path may not.
    const int32_t n = path.nodeCount();
    if (startIndex < 0 || startIndex > n || first < 0 || first >= n || last < 0 || last >= n)
        return false;
    out->startTime = knowledgeSecondsAfter(path.nodes[first].time, time);
    out->startIndex = startIndex;
    out->startPosition = path.nodes[first].position;
    out->endTime = knowledgeSecondsAfter(path.nodes[last].time, time);
    out->endIndex = last;
    out->endPosition = path.nodes[last].position;
    return true;
}

void CPlayerBallCollectDistanceKnowledge::updatePlayerCollectInfo(const CBallKnowledge& path, CInterceptInfo* info,
                                                                  int32_t speedIndex) const
{
    // The reset and the path's identity come before the segment test, so without a sprint segment
    // info still names the path and holds no collects from an earlier one.
    info->resetCollects();
    info->disposalId = path.disposalId;
    info->highResBallKnowledge = path.isHighAccuracy ? 1 : 0;
    info->collectSpeedIndex = speedIndex;
    if (initialArcSegments[1].empty())
        return;
    const CBallPathSegment& segment = initialArcSegments[1].entries[0];
    // The segment's bounds are stored as they are; only the walk below is clamped to the path's
    // nodes.
    info->collectSegmentStartIndex = segment.startIndex;
    info->collectSegmentEndIndex = segment.endIndex;
    // Each height's latest run of arc nodes: one run is open at a time and
    // takes every node until a node of another height opens that one's.
    const struct {
        CBallPathNodeFlags flag;
        // Both pointers lead into info, so the loop writes its results in place.
        int32_t* start;
        int32_t* end;
    } heights[] = {
        {kBallPathNode_HeightPickup, &info->pickupSegmentStartIndex, &info->pickupSegmentEndIndex},
        {kBallPathNode_HeightChest, &info->chestSegmentStartIndex, &info->chestSegmentEndIndex},
        {kBallPathNode_HeightReach, &info->reachSegmentStartIndex, &info->reachSegmentEndIndex},
    };
    // Index into heights of the run now open, -1 before the first.
    int32_t open = -1;
    const int32_t end = segment.endIndex < path.nodeCount() ? segment.endIndex : path.nodeCount() - 1;
    for (int32_t i = segment.startIndex < 0 ? 0 : segment.startIndex; i <= end; ++i) {
        const CBallPathNode& node = path.nodes[i];
        // A node outside the initial arc is passed over without closing the open run, which may
        // therefore span it.
        if (!node.has(kBallPathNode_InitialArc))
            continue;
        for (int32_t h = 0; h < 3; ++h) {
            // The open run takes the node before the later heights are tried. With pickup at node
            // 4 and chest at nodes 5 and 6, pickup becomes 4 to 5 and chest 5 to 6. Going down,
            // from chest at 5 to pickup at 6, chest ends at 5, because pickup is tried first and
            // takes over.
            if (open == h) {
                *heights[h].end = i;
            } else if (node.has(heights[h].flag)) {
                *heights[h].start = *heights[h].end = i;
                open = h;
            }
        }
    }
}

bool CPlayerBallWaitKnowledge::updatePlayerWaitInfo(const CBallKnowledge& path, CInterceptInfo* info,
                                                    int32_t band) const
{
    if (band < 0 || band > 3)
        return false;
    info->resetWaits();
    info->disposalId = path.disposalId;
    info->highResBallKnowledge = path.isHighAccuracy ? 1 : 0;
    const int32_t last = path.nodeCount() - 1;
    // The fallback, overwritten below when something better is known: a path of 10 nodes gives the
    // segment 8 to 9. waitIndex is not set here and keeps its value from resetWaits.
    info->waitLastIndex = last;
    info->waitSegmentEndIndex = last;
    info->waitSegmentStartIndex = last - 1;
    info->waitSpeedIndex = band;
    // A negative best wait means that he is late even there, so the segment shrinks to that node:
    // -0.4 s at node 12 makes start, index and end all 12. The time for "none" is negative too,
    // hence the test for -1. The best wait is the sprint one, whichever band is asked for.
    if (bestWaitIndex != -1 && bestWaitTime < 0.0f) {
        info->waitSegmentStartIndex = info->waitIndex = info->waitSegmentEndIndex = bestWaitIndex;
        return true;
    }
    if (!waitSegments[band].empty()) {
        const CBallPathSegment& first = waitSegments[band].entries[0];
        info->waitSegmentStartIndex = info->waitIndex = first.startIndex;
        info->waitSegmentEndIndex = first.endIndex;
    }
    return true;
}

paLuaClassInfo g_CPlayerBallPathKnowledgeClassInfo;
paLuaClassInfo g_CPlayerBallCollectDistanceKnowledgeClassInfo;
paLuaClassInfo g_CPlayerBallInterceptionKnowledgeClassInfo;
paLuaClassInfo g_CPlayerBallWaitKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerBallKnowledge, g_CPlayerBallKnowledgeRegistration);

namespace {

using PathK = CPlayerBallPathKnowledge;
using CollectK = CPlayerBallCollectDistanceKnowledge;
using InterceptionK = CPlayerBallInterceptionKnowledge;
using WaitK = CPlayerBallWaitKnowledge;

// One table of the bands' segment lists, each a table of its own.
template <int32_t N>
void pushSegmentLists(lua_State* L, const CBallPathSegmentList (&lists)[N])
{
    // Leaves one table on the stack. Each inner list is pushed on top of it, and lua_rawseti
    // stores and pops that list, so the outer table is back on top for the next round.
    lua_createtable(L, N, 0);
    for (int32_t b = 0; b < N; ++b) {
        luaPushKnowledgeList(L, lists[b]);
        lua_rawseti(L, -2, b + 1);
    }
}

paLuaPushed pathClosestDistances(const PathK& k, lua_State* L) { return luaPushKnowledgeList(L, k.closestDistances); }
paLuaPushed collectDistances(const CollectK& k, lua_State* L) { return luaPushKnowledgeList(L, k.distances); }
paLuaPushed collectInitialArc(const CollectK& k, lua_State* L)
{
    // pushSegmentLists returns nothing; the comma operator lets the same statement report the one
    // value it left on the stack.
    return pushSegmentLists(L, k.initialArcSegments), paLuaPushed{1};
}
paLuaPushed collectWithinBounds(const CollectK& k, lua_State* L)
{
    return pushSegmentLists(L, k.withinBoundsSegments), paLuaPushed{1};
}
// Band 1..4; any other an empty array.
paLuaPushed collectWithinBoundsOfBand(const CollectK& k, paLuaInteger band, lua_State* L)
{
    if (band.value >= 1 && band.value <= 4)
        luaPushKnowledgeList(L, k.withinBoundsSegments[band.value - 1]);
    else
        lua_createtable(L, 0, 0);
    return paLuaPushed{1};
}
// A table of the reach, or nil; the component by its first letter x, y, z or
// w; node indices 1-based, as everywhere in Lua.
paLuaPushed collectInterceptInfo(const CollectK& k, const CBallKnowledge& path, paLuaInteger band,
                                 const char* component, Time time, lua_State* L)
{
    // The letter names a vec4 component, not a band: "walk" starts with w and reads the sprint
    // value. A null string or another letter reads x.
    const char c = component ? component[0] : 'x';
    const int32_t which = c == 'y' ? 1 : c == 'z' ? 2 : c == 'w' ? 3 : 0;
    CPlayerBallDistanceIntercept reach;
    // The range is tested before the value is narrowed to int32_t. A band outside 1 to 4 becomes
    // -1, which the native method refuses, so the script gets nil and no error.
    const int32_t b = band.value >= 1 && band.value <= 4 ? int32_t(band.value - 1) : -1;
    if (!k.getDistanceInterceptInfo(path, b, which, time, &reach)) {
        lua_pushnil(L);
        return paLuaPushed{1};
    }
    lua_createtable(L, 0, 6);
    lua_pushnumber(L, reach.startTime);
    lua_setfield(L, -2, "startTime");
    lua_pushinteger(L, reach.startIndex + 1);
    lua_setfield(L, -2, "startIndex");
    paLuaDetail::Marshal<vec3>::push(L, reach.startPosition);
    lua_setfield(L, -2, "startPosition");
    lua_pushnumber(L, reach.endTime);
    lua_setfield(L, -2, "endTime");
    lua_pushinteger(L, reach.endIndex + 1);
    lua_setfield(L, -2, "endIndex");
    paLuaDetail::Marshal<vec3>::push(L, reach.endPosition);
    lua_setfield(L, -2, "endPosition");
    return paLuaPushed{1};
}
// index: 1-based.
void collectUpdateInfo(const CollectK& k, const CBallKnowledge& path, CInterceptInfo& info, paLuaInteger index)
{
    // The index is only stored in info as the speed; the segments come from the sprint list
    // whatever its value.
    k.updatePlayerCollectInfo(path, &info, int32_t(index.value - 1));
}
paLuaPushed interceptionList(const InterceptionK& k, lua_State* L)
{
    return luaPushKnowledgeList(L, k.interceptions);
}
paLuaPushed waitList(const WaitK& k, lua_State* L) { return luaPushKnowledgeList(L, k.waits); }
paLuaPushed waitSegmentLists(const WaitK& k, lua_State* L) { return pushSegmentLists(L, k.waitSegments), paLuaPushed{1}; }
// The record has four segment lists: another band is the script's fault,
// raised before the native call.
void waitUpdateInfo(const WaitK& k, const CBallKnowledge& path, CInterceptInfo& info, paLuaInteger band, lua_State* L)
{
    // luaL_error does not return, so the call below sees only bands 0 to 3 and its result can be
    // dropped.
    if (band.value < 1 || band.value > 4)
        luaL_error(L, "CPlayerBallWaitKnowledge:updatePlayerWaitInfo: the band must be 1 to 4 (got %d)",
                   int(band.value));
    k.updatePlayerWaitInfo(path, &info, int32_t(band.value - 1));
}

} // namespace

void luaRegisterCPlayerBallKnowledge(paLuaTableScope& scope)
{
    // The methods registered below take CBallKnowledge and CInterceptInfo arguments, so the
    // registrations of those classes are run here too.
    luaRunClassRegistration(scope, g_CBallKnowledgeRegistration);
    luaRunClassRegistration(scope, g_CInterceptInfoRegistration);
    // nodeDistances gets no property, so this class shows scripts only the closest distances.
    luaBeginValueClass<PathK>(scope, "CPlayerBallPathKnowledge", 0, luaConstructValue<PathK>)
        .property("closestDistances", &pathClosestDistances)
        .fetchSize();
    luaBeginValueClass<CollectK>(scope, "CPlayerBallCollectDistanceKnowledge", 0, luaConstructValue<CollectK>)
        .property("distances", &collectDistances)
        .property("initialArcSegments", &collectInitialArc)
        .property("withinBoundsSegments", &collectWithinBounds)
        .method("getWithinBoundsSegment", &collectWithinBoundsOfBand)
        .method("getDistanceInterceptInfo", &collectInterceptInfo)
        .method("updatePlayerCollectInfo", &collectUpdateInfo)
        .fetchSize();
    luaBeginValueClass<InterceptionK>(scope, "CPlayerBallInterceptionKnowledge", 0, luaConstructValue<InterceptionK>)
        .property("interceptions", &interceptionList)
        .fetchSize();
    // bestWaitIndex and bestWaitTime get no properties; they reach scripts through what
    // updatePlayerWaitInfo writes into info.
    luaBeginValueClass<WaitK>(scope, "CPlayerBallWaitKnowledge", 0, luaConstructValue<WaitK>)
        .property("waits", &waitList)
        .property("waitSegments", &waitSegmentLists)
        .method("updatePlayerWaitInfo", &waitUpdateInfo)
        .fetchSize();
}
