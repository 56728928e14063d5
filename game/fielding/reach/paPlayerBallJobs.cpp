/*
 * Works out, for one fielder per job, how he stands to the predicted ball path: his distances to
 * it, where he can collect the ball, how soon he reaches each node and how long he would wait
 * there. Each job has a shape check, a contents check and a kernel, joined into a job type at the
 * end. The per-node lists get one entry per node in path order, so entry i belongs to node i, and
 * runs of good nodes become segments with inclusive ends. The wait kernel reads the records the
 * interception kernel writes, so it has to run after it. A kernel makes its record afresh before
 * its early returns, which therefore leave an empty record.
 */
#include "game/fielding/reach/paPlayerBallJobs.h"

#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/math/geometry/paGeometry2D.h"
#include "engine/core/math/geometry/paIntersection.h"
#include "game/characters/CMovementConfig.h"
#include "game/characters/CMovementController.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/capability/paCapabilityJobs.h"
#include "game/fielding/capability/paTimeToReach.h"
#include "game/fielding/control/CPlayerCommittedCollect.h"
#include "game/fielding/knowledge/CFielderSelectionKnowledge.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/fielding/reach/CPlayerBallKnowledge.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "platform/sys/atomic.h"

#include <new>


namespace {

// Shared by the jobs of all fielders, so it is changed only by an interlocked add and read only by
// an atomic load.
volatile int64_t g_playerBallCalls = 0;

// Nodes closer than this on the ground share their times to reach.
constexpr float kInterceptionCacheDistance = 0.1f;
// The close range of the collect job's distances.
constexpr float kCollectCloseRange = 4.0f;
constexpr int32_t kCollectCandidates = 10;

CIdPool* reachPoolAt(const paKernelArgs& a, int32_t input) { return static_cast<CIdPool*>(a.in(input).data); }

// The fielding side's list in the pair, or null for no fielding side.
const CIdList* fieldingSideList(const CJobBuffer& pair, const CRuleDict& rules)
{
    const int32_t side = knowledgeFieldingSideIndex(rules);
    if (side < 0)
        return nullptr;
    return &knowledgeSideElement<const CIdList>(pair, side);
}

// The position that indexOf reports is dropped; only membership counts here.
bool reachListed(const CIdList& list, uint8_t id)
{
    int32_t at = 0;
    return list.indexOf(id, &at);
}

// The movement inputs of the collect and interception jobs, in input order.
constexpr EMovementInput kReachMovement[] = {
    EMovementInput::kPosition,   EMovementInput::kVelocity, EMovementInput::kCommittedCollect,
    EMovementInput::kDerived,    EMovementInput::kAttributes, EMovementInput::kState,
    EMovementInput::kMotionSet, EMovementInput::kAnimUnits,
};

// He holds the ball, or his committed collect is still to come: node 0 is
// his at no distance.
bool holdsOrCommitted(const CBallInfo& ball, const CPlayerCommittedCollect& committed, uint8_t id, Time now)
{
    // The comparison is strict, so at the intercept time itself the commitment no longer counts.
    return ball.ownerId == id || now < committed.interceptTime;
}

// Bands run 0 walk, 1 jog, 2 run, and anything else is taken as sprint. setBandValue maps x, y, z
// and w the same way, so the two must change together.
float bandSpeed(const CDerivedAttributes& d, int32_t b)
{
    return b == 0 ? d.walk_speed : b == 1 ? d.jog_speed : b == 2 ? d.run_speed : d.sprint_speed;
}
void setBandValue(vec4* v, int32_t b, float value)
{
    (b == 0 ? v->x : b == 1 ? v->y : b == 2 ? v->z : v->w) = value;
}

// A run of nodes being walked: opened at a node, closed at the one before a
// node that fails.
struct ReachOpenRun {
    // Negative means no run is open, which makes close harmless to call at each failing node. If
    // nodes 3, 4 and 5 pass and 6 and 7 fail, the run opens at 3, node 6 closes it as [3, 5], and
    // node 7 finds nothing to close.
    int32_t start = -1;
    template <class List>
    void close(int32_t end, List* list)
    {
        if (start < 0)
            return;
        CBallPathSegment s;
        s.startIndex = start;
        s.endIndex = end;
        list->push(s);
        // Without this the next failing node would push the same run again with a later end.
        start = -1;
    }
};

// Appends the non-empty intersections of the candidates with [s, e].
template <class Candidates>
void intersectRuns(const Candidates& candidates, const CBallPathSegment& with, CBallPathSegmentList* out)
{
    // Both ends are inclusive, so the overlap runs from the larger start to the smaller end. With
    // [0, 6], a candidate [3, 9] gives [3, 6], [6, 9] gives the single node [6, 6], and [8, 9]
    // gives [8, 6], which is empty and dropped.
    for (int32_t i = 0; i < candidates.size(); ++i) {
        const CBallPathSegment& c = candidates.entries[i];
        CBallPathSegment s;
        s.startIndex = c.startIndex > with.startIndex ? c.startIndex : with.startIndex;
        s.endIndex = c.endIndex < with.endIndex ? c.endIndex : with.endIndex;
        if (s.startIndex <= s.endIndex)
            out->push(s);
    }
}

vec2 reachUnitOr(vec2 v, vec2 fallback)
{
    const float d = vec2Length(v);
    // A zero vector has no direction and would divide by zero, so the caller's fallback is used;
    // (3, 4) becomes (0.6, 0.8).
    return d > 0.0f ? vec2(v.x / d, v.y / d) : fallback;
}

// The job's player (the listed one of input list) and its record in the
// aliased output pool, made afresh; null when the pool holds none for it.
template <class T>
T* freshListedRecord(const paKernelArgs& a, int32_t list, uint8_t* id)
{
    *id = knowledgeListedId(a.in(list), a.param(0));
    T* record = paFindPoolRecord<T>(a.paramPool(1), *id);
    // Constructing in place wipes what the record held from an earlier step, so a kernel that
    // returns right after this leaves an empty record and no stale one. The id is set even when
    // the result is null.
    return record ? ::new (record) T() : nullptr;
}

// ---- paPlayerBallPathKnowledge_job_

bool pathShape(const paKernelArgs& a)
{
    // There are four inputs and no output: the result goes into the pool that parameter word 1
    // addresses, and input 3 is that pool's alias.
    return a.counts(4, 0) && a.record(a.in(0), CBallKnowledge::kFetchSize, "the ball knowledge") &&
           a.record(a.in(1), CIdList::kFetchSize, "the player list") && a.poolRoom(a.in(2), "the position pool") &&
           a.poolAlias(3, "the path pool") && a.poolParam(1, 3, "the path pool");
}
bool pathContents(const paKernelArgs& a)
{
    return knowledgeIdListArg(a, a.in(1), "the player list") &&
           a.pool(a.in(2), int32_t(sizeof(CPositionInfo)), "the position pool") &&
           a.aliasedPool(1, CPlayerBallPathKnowledge::kFetchSize, "the path pool");
}
void pathKernel(const paKernelArgs& a)
{
    uint8_t id = 0;
    auto* record = freshListedRecord<CPlayerBallPathKnowledge>(a, 1, &id);
    if (!record)
        return;
    const auto* position = paFindPoolRecord<CPositionInfo>(reachPoolAt(a, 2), id);
    if (!position)
        return;
    const CBallKnowledge& path = *static_cast<const CBallKnowledge*>(a.in(0).data);
    const vec2 p = position->position;
    const int32_t n = path.nodeCount();
    // Entry i is the distance to the stretch from node i - 1 to node i, and entry 0, which has no
    // stretch before it, is the distance to node 0 itself. For nodes (0, 0) and (10, 0) and a
    // fielder at (5, 3), entry 1 is 3, while his distance to node 1 in the second list is about
    // 5.83.
    for (int32_t i = 0; i < n; ++i) {
        vec2 closest = path.nodes[0].ground();
        if (i > 0)
            lineSegmentClosestPoint(&closest, path.nodes[i - 1].ground(), path.nodes[i].ground(), p);
        record->closestDistances.push(vec2Length(p - closest));
    }
    for (int32_t i = 0; i < n; ++i)
        record->nodeDistances.push(vec2Length(p - path.nodes[i].ground()));
}

// ---- paPlayerBallCollectDistanceKnowledge_job_

bool collectShape(const paKernelArgs& a)
{
    // The eight movement inputs start at 5 and fill 5 to 12, so the rules come at 13. Adding to
    // kReachMovement shifts each later index here and in the kernel.
    return a.counts(15, 1) && a.record(a.in(0), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.record(a.in(1), CBallKnowledge::kFetchSize, "the ball knowledge") &&
           a.record(a.in(2), CBallInfo::kFetchSize, "the ball information") &&
           a.record(a.in(3), CIdList::kFetchSize, "the player list") &&
           a.record(a.in(4), CMovementConfig::kFetchSize, "the movement configuration") &&
           movementInputsRoom(a, 5, kReachMovement) &&
           a.record(a.in(13), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.record(a.in(14), CFielderSelectionKnowledge::kFetchSize, "the fielder selection") &&
           a.record(a.out(0), CPlayerBallCollectDistanceKnowledge::kFetchSize, "the collect distance knowledge");
}
bool collectContents(const paKernelArgs& a)
{
    return knowledgeIdListArg(a, a.in(3), "the player list") && movementInputsArg(a, 5, kReachMovement);
}
void collectKernel(const paKernelArgs& a)
{
    // This comes before the first return because the output must hold a valid empty record even
    // for a fielder who is turned away below.
    auto* out = ::new (a.out(0).data) CPlayerBallCollectDistanceKnowledge();
    const paJobWord word = a.param(0);
    // The range is checked before narrowing, since a plain cast would wrap: with 8 bits, 257 would
    // become player 1.
    const uint8_t id = word < 0 || word >= kNoId ? kNoId : uint8_t(word);
    if (id == kNoId || !reachListed(*static_cast<const CIdList*>(a.in(3).data), id))
        return;
    const auto& selection = *static_cast<const CFielderSelectionKnowledge*>(a.in(14).data);
    const CBallKnowledge& path = *static_cast<const CBallKnowledge*>(a.in(1).data);
    const int32_t n = path.nodeCount();
    // At least two nodes are needed because the approach direction below is taken from node 0 to
    // node 1.
    if ((id != selection.primaryFielder && id != selection.backupFielder) || n < 2)
        return;
    // The factor travels as an integer in units of 1e-7, so a word of 10000000 gives 1.0. The
    // product is formed in double, which holds any 32-bit integer exactly, and only the result is
    // rounded to float.
    const float factor = float(double(uint32_t(a.param(1))) * 1e-7);
    paMovementRecords f;
    if (!movementRecordsOf(a, 5, kReachMovement, static_cast<const CMovementConfig*>(a.in(4).data), id, factor, &f))
        return;
    const auto& clock = *static_cast<const CTimeKnowledge*>(a.in(0).data);
    const auto& rules = *static_cast<const CRuleDict*>(a.in(13).data);
    int32_t first = 0;
    if (holdsOrCommitted(*static_cast<const CBallInfo*>(a.in(2).data), *f.committed, id, clock.time)) {
        // Node 0 gets its entry here and the loop starts at 1, which keeps the list in step with
        // the node indices.
        out->distances.push(vec4(0.0f, 0.0f, 0.0f, 0.0f));
        first = 1;
    }
    const bool active = knowledgeRuleFlag(rules, "fieldingActive") || knowledgeRuleFlag(rules, "battingActive");
    // The approach follows the ball's first stretch on the ground; if the first two nodes coincide
    // there, the fielder's facing stands in.
    const vec2 approach = reachUnitOr(path.nodes[1].ground() - path.nodes[0].ground(), f.player.position->facing);
    ReachOpenRun open[4];
    CKnowledgeList<CBallPathSegment, kCollectCandidates> candidates[4];
    for (CKnowledgeList<CBallPathSegment, kCollectCandidates>& c : candidates)
        c.setCapacity();
    int32_t calls = 0;
    for (int32_t i = first; i < n; ++i) {
        const CBallPathNode& node = path.nodes[i];
        // One step is taken off the time until the ball is at the node: with a step of 0.02 s, a
        // node 0.5 s ahead leaves him 0.48 s.
        const float available = knowledgeSecondsAfter(node.time, clock.time) - clock.dt;
        vec4 entry(kPlayerBallNotComputed, kPlayerBallNotComputed, kPlayerBallNotComputed, kPlayerBallNotComputed);
        // A node is tried only with play active, time left, the ball off the path to the stumps
        // and its height strictly below his reach. Otherwise the entry keeps its not-computed
        // values in all bands.
        if (active && available > 0.0f && !node.has(kBallPathNode_OnPathToStumps) &&
            f.derived->reach_height > node.position.y) {
            for (int32_t b = 0; b < 4; ++b) {
                const float remaining =
                    distanceFromTargetAfterTime(f.player, node.ground(), approach, vec2(0.0f, 0.0f), kCollectCloseRange,
                                                available, bandSpeed(*f.derived, b), &calls);
                setBandValue(&entry, b, remaining);
                // A band succeeds when the distance he still lacks as the ball arrives is under
                // his reach: 1.2 left with a reach of 1.5 passes, and 1.5 left does not.
                if (remaining < f.derived->player_reach) {
                    if (open[b].start < 0)
                        open[b].start = i;
                } else {
                    open[b].close(i - 1, &candidates[b]);
                }
            }
        }
        out->distances.push(entry);
    }
    // A run that lasts to the end of the path meets no failing node, so it is closed here at the
    // last node.
    for (int32_t b = 0; b < 4; ++b)
        open[b].close(n - 1, &candidates[b]);
    plat::interlockedAdd(&g_playerBallCalls, int64_t(calls));

    const CBallPathSegment& arc = path.initialArcSegment;
    // A negative start means there is no arc, and an arc of a single node is passed over as well.
    if (arc.startIndex >= 0 && arc.startIndex < arc.endIndex) {
        bool catchable = false;
        // One node that is not both a height pickup and very slow is enough to make the arc count.
        for (int32_t i = arc.startIndex; i < arc.endIndex && i < n; ++i)
            catchable |= !(path.nodes[i].has(kBallPathNode_HeightPickup) && path.nodes[i].has(kBallPathNode_VerySlow));
        if (catchable) {
            // Only run and sprint are kept for the arc, in slots 0 and 1, so these slots are not
            // band numbers.
            intersectRuns(candidates[2], arc, &out->initialArcSegments[0]);
            intersectRuns(candidates[3], arc, &out->initialArcSegments[1]);
        }
    }
    // Here the slots are band numbers, and the side's collect lists are built from these segments.
    if (path.currentToBoundarySegment.startIndex >= 0)
        for (int32_t b = 0; b < 4; ++b)
            intersectRuns(candidates[b], path.currentToBoundarySegment, &out->withinBoundsSegments[b]);
}

// ---- paPlayerBallInterceptionKnowledge_job_

bool interceptionShape(const paKernelArgs& a)
{
    // The side pair at input 4 pushes the movement inputs one place on from the collect job's, to
    // 6 to 13, with the rules at 14.
    return a.counts(16, 0) && a.record(a.in(0), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.record(a.in(1), CBallKnowledge::kFetchSize, "the ball knowledge") &&
           a.record(a.in(2), CBallInfo::kFetchSize, "the ball information") &&
           a.record(a.in(3), CIdList::kFetchSize, "the player list") &&
           a.sidePairRoom(a.in(4), "the side pair of player lists") &&
           a.record(a.in(5), CMovementConfig::kFetchSize, "the movement configuration") &&
           movementInputsRoom(a, 6, kReachMovement) &&
           a.record(a.in(14), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.poolAlias(15, "the interception pool") && a.poolParam(1, 15, "the interception pool");
}
bool interceptionContents(const paKernelArgs& a)
{
    return knowledgeIdListArg(a, a.in(3), "the player list") &&
           knowledgeSideListsArg(a, a.in(4), "the side pair of player lists") &&
           movementInputsArg(a, 6, kReachMovement) &&
           a.aliasedPool(1, CPlayerBallInterceptionKnowledge::kFetchSize, "the interception pool");
}
void interceptionKernel(const paKernelArgs& a)
{
    uint8_t id = 0;
    auto* out = freshListedRecord<CPlayerBallInterceptionKnowledge>(a, 3, &id);
    if (!out)
        return;
    const auto& rules = *static_cast<const CRuleDict*>(a.in(14).data);
    const CIdList* side = fieldingSideList(a.in(4), rules);
    // Fielders outside the fielding side's list keep an empty interception list, which the wait
    // job reads as not computed at each node.
    if (!side || !reachListed(*side, id))
        return;
    paMovementRecords f;
    // The time-to-reach factor is fixed at 1 here, while the collect job takes it from its
    // parameter word.
    if (!movementRecordsOf(a, 6, kReachMovement, static_cast<const CMovementConfig*>(a.in(5).data), id, 1.0f, &f))
        return;
    const auto& clock = *static_cast<const CTimeKnowledge*>(a.in(0).data);
    const CBallKnowledge& path = *static_cast<const CBallKnowledge*>(a.in(1).data);
    const CMovementConfig& config = *static_cast<const CMovementConfig*>(a.in(5).data);
    int32_t first = 0;
    if (holdsOrCommitted(*static_cast<const CBallInfo*>(a.in(2).data), *f.committed, id, clock.time)) {
        out->interceptions.push(vec4(0.0f, 0.0f, 0.0f, 0.0f));
        first = 1;
    }
    const bool active = knowledgeRuleFlag(rules, "fieldingActive") || knowledgeRuleFlag(rules, "battingActive");
    const bool dead = knowledgeRuleFlag(rules, "ballIsDead");
    const vec2 p = f.player.position->position;
    const vec2 facing = f.player.position->facing;
    vec2 cachePoint(kPlayerBallNotComputed, kPlayerBallNotComputed);
    vec4 cached(kPlayerBallNotComputed, kPlayerBallNotComputed, kPlayerBallNotComputed, kPlayerBallNotComputed);
    int32_t calls = 0;
    const int32_t n = path.nodeCount();
    for (int32_t i = first; i < n; ++i) {
        const CBallPathNode& node = path.nodes[i];
        // The walk value, x, is never worked out in this loop, so apart from the zeros pushed for
        // node 0 above it stays not computed.
        vec4 entry(kPlayerBallNotComputed, kPlayerBallNotComputed, kPlayerBallNotComputed, kPlayerBallNotComputed);
        if (active && f.derived->reach_height > node.position.y && !node.has(kBallPathNode_OnPathToStumps)) {
            const vec2 target = node.ground();
            // Times to reach are costly and nodes crowd together where the ball is slow, so a node
            // close to the one tried before it reuses the cached values. With nodes 0.06 apart,
            // the second and third both take the times worked out for the first.
            if (vec2Length(target - cachePoint) < kInterceptionCacheDistance) {
                entry.y = cached.y;
                entry.z = cached.z;
                entry.w = cached.w;
            } else {
                const vec2 way = target - p;
                const float d = vec2Length(way);
                // Almost on the spot the direction is unreliable and the division could blow up,
                // so his facing is used below 0.001.
                const vec2 dir = d < 0.001f ? facing : vec2(way.x / d, way.y / d);
                const float close = config.getFaceBallDistance(p, target);
                const vec2 approach = reachUnitOr(way, facing);
                auto timeAt = [&](float speed) {
                    // Standing exactly on the target takes no time, and the call is skipped, so it
                    // is not counted either.
                    if (d == 0.0f)
                        return 0.0f;
                    return timeToReach(f.player, target, approach, dir * speed, close, speed, kTimeToReachNever, &calls)
                        .time;
                };
                // With a dead ball only the jog time is worked out, otherwise only run and sprint.
                // The bands left out stay not computed and are cached that way too.
                if (dead) {
                    entry.y = timeAt(f.derived->jog_speed);
                } else {
                    entry.z = timeAt(f.derived->run_speed);
                    entry.w = timeAt(f.derived->sprint_speed);
                }
                cached = entry;
            }
            // This moves on even when the cache was used, so closeness is measured from the node
            // tried last and not from the one whose times are cached.
            cachePoint = target;
        }
        out->interceptions.push(entry);
    }
    plat::interlockedAdd(&g_playerBallCalls, int64_t(calls));
}

// ---- paPlayerBallWaitKnowledge_job_

bool waitShape(const paKernelArgs& a)
{
    return a.counts(8, 0) && a.record(a.in(0), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.record(a.in(1), paFetchSizeOf<CBoundaryConfig>(), "the boundary") &&
           a.record(a.in(2), CBallKnowledge::kFetchSize, "the ball knowledge") &&
           a.record(a.in(3), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.record(a.in(4), CIdList::kFetchSize, "the player list") &&
           a.sidePairRoom(a.in(5), "the side pair of player lists") &&
           a.poolRoom(a.in(6), "the interception pool") && a.poolAlias(7, "the wait pool") &&
           a.poolParam(1, 7, "the wait pool");
}
bool waitContents(const paKernelArgs& a)
{
    return knowledgeIdListArg(a, a.in(4), "the player list") && knowledgeSideListsArg(a, a.in(5), "the side pair of player lists") &&
           a.pool(a.in(6), CPlayerBallInterceptionKnowledge::kFetchSize, "the interception pool") &&
           a.aliasedPool(1, CPlayerBallWaitKnowledge::kFetchSize, "the wait pool");
}
void waitKernel(const paKernelArgs& a)
{
    uint8_t id = 0;
    auto* out = freshListedRecord<CPlayerBallWaitKnowledge>(a, 4, &id);
    if (!out)
        return;
    const CIdList* side = fieldingSideList(a.in(5), *static_cast<const CRuleDict*>(a.in(3).data));
    if (!side || !reachListed(*side, id))
        return;
    // Without an interception record there is nothing to subtract from the ball's times, so the
    // wait record stays empty.
    const auto* interceptions = paFindPoolRecord<CPlayerBallInterceptionKnowledge>(reachPoolAt(a, 6), id);
    if (!interceptions)
        return;
    const Time now = static_cast<const CTimeKnowledge*>(a.in(0).data)->time;
    const auto& ground = *static_cast<const CBoundaryConfig*>(a.in(1).data);
    const CBallKnowledge& path = *static_cast<const CBallKnowledge*>(a.in(2).data);
    const int32_t computed = interceptions->interceptions.size();
    const vec4 never(kPlayerBallNotComputed, kPlayerBallNotComputed, kPlayerBallNotComputed, kPlayerBallNotComputed);
    ReachOpenRun open[4];
    const int32_t n = path.nodeCount();
    for (int32_t i = 0; i < n; ++i) {
        const CBallPathNode& node = path.nodes[i];
        const float t = knowledgeSecondsAfter(node.time, now);
        vec4 times = i < computed ? interceptions->interceptions.entries[i] : never;
        // Taken before the stationary case below zeroes the times, so the best wait rests on his
        // own sprint time even where the ball lies still.
        const float sprintWait = t - times.w;
        // Being strict, the comparison keeps the earliest of equal waits. Only nodes inside the
        // boundary compete here, whereas the wait segments below have no such limit.
        if (sprintWait > out->bestWaitTime && ground.isInBounds(node.ground())) {
            out->bestWaitTime = sprintWait;
            out->bestWaitIndex = i;
        }
        // A ball at rest will still be there whenever he comes, so each band counts as arriving at
        // once: at such a node 4 s ahead all four waits are 4.
        if (node.has(kBallPathNode_Stationary))
            times = vec4(0.0f, 0.0f, 0.0f, 0.0f);
        vec4 waits;
        for (int32_t b = 0; b < 4; ++b) {
            // The wait is the ball's arrival less his: with the ball due in 3.0 s, a run of 2.2 s
            // leaves 0.8 and a run of 3.5 s gives -0.5.
            const float wait = t - playerBallBandValue(times, b);
            setBandValue(&waits, b, wait);
            // A wait of exactly zero still counts as being there in time.
            if (wait >= 0.0f) {
                if (open[b].start < 0)
                    open[b].start = i;
            } else {
                open[b].close(i - 1, &out->waitSegments[b]);
            }
        }
        out->waits.push(waits);
    }
    for (int32_t b = 0; b < 4; ++b)
        open[b].close(n - 1, &out->waitSegments[b]);
}

} // namespace

// Jobs still running have not added their calls yet, so a figure for a step is complete only once
// its jobs have ended.
int64_t playerBallTimeToReachCalls() { return plat::atomicLoad(&g_playerBallCalls); }

paJobType g_playerBallPathKnowledgeJobType =
    paKernelJobType<pathShape, pathContents, pathKernel>(kPlayerBallPathKnowledgeJobName);
paJobType g_playerBallCollectDistanceKnowledgeJobType =
    paKernelJobType<collectShape, collectContents, collectKernel>(kPlayerBallCollectDistanceKnowledgeJobName);
paJobType g_playerBallInterceptionKnowledgeJobType =
    paKernelJobType<interceptionShape, interceptionContents, interceptionKernel>(
        kPlayerBallInterceptionKnowledgeJobName);
paJobType g_playerBallWaitKnowledgeJobType =
    paKernelJobType<waitShape, waitContents, waitKernel>(kPlayerBallWaitKnowledgeJobName);
