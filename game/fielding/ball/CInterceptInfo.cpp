/*
 * Turns a fielder's stored node ranges into concrete catch points and binds both records to Lua. A
 * catch query projects the given position onto the straight ground line between a range's first
 * and last node; the wait query takes the range's first node as it is. Indices are checked only
 * against the length of the path passed in, and the disposals are not compared, so callers must
 * pass the path the indices were taken from. The reset methods also drop the committed catch.
 */
#include "game/fielding/ball/CInterceptInfo.h"

#include "engine/core/math/geometry/paGeometry2D.h"
#include "engine/luabind/paLuaBind.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/players/records/paRecordProperties.h"

namespace {

// An empty path has a node count of 0, so it rejects every index, and -1 for none fails the first
// test.
bool indexOnPath(int32_t index, const CBallKnowledge& path) { return index >= 0 && index < path.nodeCount(); }

} // namespace

// The output is reset before any check, so a false result leaves a default CIntercept and not an
// earlier point. The pointer must not be null.
bool CInterceptInfo::closestCatch(int32_t start, int32_t end, const vec2& position, const CBallKnowledge& path,
                                  CIntercept* out) const
{
    *out = CIntercept();
    if (!indexOnPath(start, path) || !indexOnPath(end, path))
        return false;
    const CBallPathNode& a = path.nodes[start];
    const CBallPathNode& b = path.nodes[end];
    float t = segmentClosestParameter2D(a.ground(), b.ground(), position);
    if (!(t >= 0.0f)) // a NaN position: the start, and no NaN reaches the time
        t = 0.0f;
    out->interceptPosition = a.ground() + (b.ground() - a.ground()) * t;
    // The time moves by the same fraction as the position, as if the ball kept an even pace
    // between the two nodes. With t = 0.25, ground points (0, 0) and (8, 4) give (2, 1), and times
    // of 10 and 12 seconds give 10.5.
    const double span = Time::toSeconds(Time::subtract(b.time, a.time));
    out->interceptTime = Time::add(a.time, Time::fromSeconds(span * double(t)));
    // Reach, chest and pick-up catches share the one collect speed; there is no separate speed for
    // each height.
    out->interceptSpeedIndex = collectSpeedIndex;
    // Decided by the range's first node alone, wherever along the segment the point falls.
    out->caughtOnFull = a.has(kBallPathNode_InitialArc) ? 1 : 0;
    out->segmentStartPosition = a.ground();
    out->segmentEndPosition = b.ground();
    out->disposalId = disposalId;
    out->highResBallKnowledge = highResBallKnowledge ? 1 : 0;
    return true;
}

bool CInterceptInfo::getClosestChestCatch(const vec2& position, const CBallKnowledge& path, CIntercept* out) const
{
    return closestCatch(chestSegmentStartIndex, chestSegmentEndIndex, position, path, out);
}

bool CInterceptInfo::getClosestPickupCatch(const vec2& position, const CBallKnowledge& path, CIntercept* out) const
{
    return closestCatch(pickupSegmentStartIndex, pickupSegmentEndIndex, position, path, out);
}

bool CInterceptInfo::getClosestReachCatch(const vec2& position, const CBallKnowledge& path, CIntercept* out) const
{
    return closestCatch(reachSegmentStartIndex, reachSegmentEndIndex, position, path, out);
}

// The order is a preference by height, not by distance: a valid chest range wins even if the
// pick-up range passes nearer to the position. Evaluation stops at the first success, so a later
// query cannot overwrite the point already found.
bool CInterceptInfo::getBestCatch(const vec2& position, const CBallKnowledge& path, CIntercept* out) const
{
    return getClosestChestCatch(position, path, out) || getClosestPickupCatch(position, path, out) ||
           getClosestReachCatch(position, path, out);
}

bool CInterceptInfo::getBestIntercept(const CBallKnowledge& path, CIntercept* out) const
{
    *out = CIntercept();
    // Both ends must be valid although the time and position come from the start alone, because
    // the end node supplies segmentEndPosition.
    if (!indexOnPath(waitSegmentStartIndex, path) || !indexOnPath(waitSegmentEndIndex, path))
        return false;
    const CBallPathNode& a = path.nodes[waitSegmentStartIndex];
    out->interceptTime = a.time;
    out->interceptPosition = a.ground();
    out->interceptSpeedIndex = waitSpeedIndex;
    out->segmentStartPosition = a.ground();
    out->segmentEndPosition = path.nodes[waitSegmentEndIndex].ground();
    out->disposalId = disposalId;
    out->highResBallKnowledge = highResBallKnowledge ? 1 : 0;
    return true;
}

// The disposal, the resolution flag and the wait indices survive this call; clear() adds the waits
// but still keeps the first two.
void CInterceptInfo::resetCollects()
{
    collectSpeedIndex = -1;
    collectSegmentStartIndex = -1;
    reachSegmentStartIndex = -1;
    reachSegmentEndIndex = -1;
    chestSegmentStartIndex = -1;
    chestSegmentEndIndex = -1;
    pickupSegmentStartIndex = -1;
    pickupSegmentEndIndex = -1;
    collectSegmentEndIndex = -1;
    // The committed catch is a copy with its own time and position, so it would outlive the ranges
    // if it were not reset here.
    resetActiveIntercept();
}

// The collect ranges stay usable for catch queries, but the committed catch is dropped here as
// well.
void CInterceptInfo::resetWaits()
{
    waitSpeedIndex = -1;
    waitSegmentStartIndex = -1;
    waitIndex = -1;
    waitSegmentEndIndex = -1;
    waitLastIndex = -1;
    resetActiveIntercept();
}

paLuaClassInfo g_CInterceptClassInfo;
paLuaClassInfo g_CInterceptInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCInterceptInfo, g_CInterceptInfoRegistration);

namespace {

using I = CIntercept;
using Info = CInterceptInfo;

// A query's point as a copy, or nil.
template <bool (Info::*Query)(const vec2&, const CBallKnowledge&, CIntercept*) const>
paLuaOptional<I> interceptCatchAt(const Info& info, const vec2& position, const CBallKnowledge& path)
{
    paLuaOptional<I> result;
    // The query is a template argument, so each binding gets its own plain function. On failure
    // the value holds a default point and present is false.
    result.present = (info.*Query)(position, path, &result.value);
    return result;
}
// The position is accepted but not used, which gives scripts the same arguments as for the catch
// queries.
paLuaOptional<I> bestIntercept(const Info& info, const vec2&, const CBallKnowledge& path)
{
    paLuaOptional<I> result;
    result.present = info.getBestIntercept(path, &result.value);
    return result;
}
paLuaOptional<I> activeIntercept(const Info& info)
{
    paLuaOptional<I> result;
    result.present = info.hasActiveIntercept != 0;
    result.value = info.activeIntercept;
    return result;
}
int32_t interceptSpeedIndexOf(const I& i) { return i.interceptSpeedIndex; }

// Path node indices, 1-based as the path's nodes are (none reads 0).
template <int32_t Info::*M>
int32_t interceptNodeIndex(const Info& info)
{
    // An index of 4 reads as 5, which is the number getNode on the path expects for the same node.
    return ballPathLuaIndex(info.*M);
}

} // namespace

// Builds the script name from the member's own name, so renaming a member also renames the
// property scripts read.
#define TV_NODE_INDEX(name) .property(#name, &interceptNodeIndex<&Info::name>)

void luaRegisterCInterceptInfo(paLuaTableScope& scope)
{
    // These registrations run first because the classes below use their types: CGuid for
    // disposalId and CBallKnowledge as the path argument of the queries.
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaRunClassRegistration(scope, g_CBallKnowledgeRegistration);
    luaBeginValueClass<I>(scope, "CIntercept", 0, luaConstructValue<I>)
        .readOnlyField("interceptTime", &I::interceptTime)
        .readOnlyField("interceptPosition", &I::interceptPosition)
        .property("interceptSpeedIndex", &interceptSpeedIndexOf)
        .readOnlyByteFlag<&I::caughtOnFull>("caughtOnFull")
        .readOnlyField("segmentStartPosition", &I::segmentStartPosition)
        .readOnlyField("segmentEndPosition", &I::segmentEndPosition)
        .property("disposalId", &getGuidField<I, &I::disposalId>)
        .readOnlyByteFlag<&I::highResBallKnowledge>("highResBallKnowledge");
    // Scripts can change this record only through the reset, clear and setActiveIntercept methods;
    // the indices, disposal and flag are bound for reading.
    luaBeginValueClass<Info>(scope, "CInterceptInfo", 0, luaConstructValue<Info>)
        .method("getClosestChestCatch", &interceptCatchAt<&Info::getClosestChestCatch>)
        .method("getClosestPickupCatch", &interceptCatchAt<&Info::getClosestPickupCatch>)
        .method("getClosestReachCatch", &interceptCatchAt<&Info::getClosestReachCatch>)
        .method("getBestCatch", &interceptCatchAt<&Info::getBestCatch>)
        .method("getBestIntercept", &bestIntercept)
        .method("resetCollects", &Info::resetCollects)
        .method("resetWaits", &Info::resetWaits)
        .method("clear", &Info::clear)
        .method("setActiveIntercept", &Info::setActiveIntercept)
        .method("getActiveIntercept", &activeIntercept)
        .method("resetActiveIntercept", &Info::resetActiveIntercept)
        TV_NODE_INDEX(collectSegmentStartIndex)
        TV_NODE_INDEX(reachSegmentStartIndex)
        TV_NODE_INDEX(reachSegmentEndIndex)
        TV_NODE_INDEX(chestSegmentStartIndex)
        TV_NODE_INDEX(chestSegmentEndIndex)
        TV_NODE_INDEX(pickupSegmentStartIndex)
        TV_NODE_INDEX(pickupSegmentEndIndex)
        TV_NODE_INDEX(collectSegmentEndIndex)
        .property("disposalId", &getGuidField<Info, &Info::disposalId>)
        .readOnlyByteFlag<&Info::highResBallKnowledge>("highResBallKnowledge")
        .fetchSize();
}

#undef TV_NODE_INDEX
