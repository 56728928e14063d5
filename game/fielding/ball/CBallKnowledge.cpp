/*
 * Answers questions about the ball's predicted path and binds the path to Lua. The queries walk
 * only the nodes that nodeCount() admits, so a count outside 1 to 80 behaves as an empty path. The
 * file-local functions reshape the record for scripts: node indices become 1-based, nodes are
 * returned as copies, and missing values become optionals that are not present. Registration ties
 * these adapters to the class names.
 */
#include "game/fielding/ball/CBallKnowledge.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/fielding/knowledge/paKnowledgeListLua.h"
#include "game/players/records/paRecordProperties.h"

#include <lua.hpp>

// An empty path also gives -1, the same answer as a path whose nodes all head for the stumps, so a
// caller that must tell the two apart has to look at nodeCount() as well.
int32_t CBallKnowledge::findFirstNodeOffPathToStumps() const
{
    const int32_t n = nodeCount();
    for (int32_t i = 0; i < n; ++i)
        if (!nodes[i].has(kBallPathNode_OnPathToStumps))
            return i;
    return -1;
}

bool CBallKnowledge::getCompleteForAiPurposes(CGuid disposal) const
{
    // The null test comes first because an empty path has no last node to read. Only that last
    // node's VerySlow bit counts; a slow node earlier in the path does not complete it.
    const CBallPathNode* last = lastNode();
    return last && disposalId == disposal &&
           (positionWhileCrossingBoundary.present != 0 || last->has(kBallPathNode_VerySlow));
}

bool CBallKnowledge::getOnPathToStumps() const
{
    const int32_t n = nodeCount();
    for (int32_t i = 0; i < n; ++i)
        if (nodes[i].has(kBallPathNode_OnPathToStumps))
            return true;
    return false;
}

// Old nodes stay in memory beyond the count, so readers must go through nodeCount() or lastNode().
// isHighAccuracy keeps its value too, and whoever rebuilds the path sets it and the disposal
// separately.
void CBallKnowledge::resetPath()
{
    count = 0;
    initialArcSegment = CBallPathSegment();
    currentToBoundarySegment = CBallPathSegment();
    positionWhileCrossingBoundary = CRecordOptional<vec3>();
}

paLuaClassInfo g_CBallPathNodeFlagsClassInfo;
paLuaClassInfo g_CBallPathNodeClassInfo;
paLuaClassInfo g_CBallPathSegmentClassInfo;
paLuaClassInfo g_CBallKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallKnowledge, g_CBallKnowledgeRegistration);

namespace {

using K = CBallKnowledge;
using Node = CBallPathNode;
using Segment = CBallPathSegment;

CBitMask8 pathNodeFlags(const Node& node) { return CBitMask8{node.flags}; }

int32_t segmentStart(const Segment& s) { return ballPathLuaIndex(s.startIndex); }
int32_t segmentEnd(const Segment& s) { return ballPathLuaIndex(s.endIndex); }

int32_t pathLength(const K& k) { return k.nodeCount(); }
paLuaResults<Node, 1> pathNodeAt(const K& k, paLuaInteger i)
{
    paLuaResults<Node, 1> result;
    // The range test runs before the subtraction: with 3 nodes, 3 reads nodes[2], while 0 and 4
    // add no result.
    if (i.value >= 1 && i.value <= k.nodeCount())
        result.add(k.nodes[i.value - 1]);
    return result;
}
paLuaOptional<Node> pathLastNode(const K& k)
{
    paLuaOptional<Node> result;
    if (const Node* last = k.lastNode()) {
        result.value = *last;
        result.present = true;
    }
    return result;
}
paLuaPushed pathNodes(const K& k, lua_State* L)
{
    luaPushCopies(L, k.nodes, k.nodeCount());
    return paLuaPushed{1};
}
bool completeForAiPurposes(const K& k, paLuaOptional<CGuid> disposal)
{
    // An omitted disposal is compared as a default-constructed id.
    return k.getCompleteForAiPurposes(disposal.present ? disposal.value : CGuid());
}
paLuaOptional<vec3> pathCrossing(const K& k)
{
    paLuaOptional<vec3> result;
    // The value is copied even when there is no crossing, so present alone tells whether it means
    // anything.
    result.present = k.positionWhileCrossingBoundary.present != 0;
    result.value = k.positionWhileCrossingBoundary.value;
    return result;
}

} // namespace

void luaRegisterCBallKnowledge(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    paLuaEnumBuilder e;
    luaBeginEnum(scope.state(), e, &g_CBallPathNodeFlagsClassInfo, "CBallPathNodeFlags");
    // The enum values are bit numbers, not masks: VerySlow is 2, and its bit in a node's flags is
    // 1 << 2 = 4.
    e.addValue(kBallPathNode_InitialArc, "InitialArc").addValue(kBallPathNode_Stationary, "Stationary");
    e.addValue(kBallPathNode_VerySlow, "VerySlow").addValue(kBallPathNode_VeryFast, "VeryFast");
    e.addValue(kBallPathNode_OnPathToStumps, "OnPathToStumps").addValue(kBallPathNode_HeightPickup, "Height_Pickup");
    e.addValue(kBallPathNode_HeightChest, "Height_Chest").addValue(kBallPathNode_HeightReach, "Height_Reach");
    e.setCount(kBallPathNodeFlagCount);
    e.close();

    luaBeginValueClass<Node>(scope, "CBallPathNode", 0, luaConstructValue<Node>)
        .readOnlyField("position", &Node::position)
        .readOnlyField("time", &Node::time)
        .property("flags", &pathNodeFlags)
        .fetchSize();
    luaBeginValueClass<Segment>(scope, "CBallPathSegment", 0, luaConstructValue<Segment>)
        .property("startIndex", &segmentStart)
        .property("endIndex", &segmentEnd);
    luaBeginValueClass<K>(scope, "CBallKnowledge", 0, luaConstructValue<K>)
        .property("length", &pathLength)
        .method("getNode", &pathNodeAt)
        .property("path", &pathNodes)
        .property("lastNode", &pathLastNode)
        .method("getCompleteForAiPurposes", &completeForAiPurposes)
        .method("getOnPathToStumps", &K::getOnPathToStumps)
        .property("disposalId", &getGuidField<K, &K::disposalId>)
        .readOnlyByteFlag<&K::isHighAccuracy>("isHighAccuracy")
        .readOnlyField("initialArcSegment", &K::initialArcSegment)
        .readOnlyField("currentToBoundarySegment", &K::currentToBoundarySegment)
        .property("positionWhileCrossingBoundary", &pathCrossing)
        .fetchSize();
}
