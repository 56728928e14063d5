/*
 * Decides each step which fielder holds each of six fielding roles, then where the primary fielder
 * will meet the ball and whether the backup should support him. The kernel checks its first
 * inputs, copies the previous selection, and leaves early for a dead ball or inactive fielding.
 * Otherwise it works out the keeper's claim, and only without one does it run the greedy
 * assignment over the side's cost lists. The remaining inputs are checked after that, and the
 * finished record is written in one go at the end. The previous selection feeds back into the next
 * one through the holders' bonus and the keeper's claim.
 */
#include "game/fielding/roles/paFielderSelectionJob.h"

#include "engine/core/ids/CIdSet.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/control/CPlayerCommittedCollect.h"
#include "game/fielding/knowledge/CFielderSelectionKnowledge.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/fielding/reach/CTeamBallKnowledge.h"
#include "game/fielding/roles/CFielderCostKnowledge.h"
#include "game/physics/scene/CPhysicsSceneParams.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <cmath>
#include <cstring>

namespace {

// Covers the argument counts and what is needed up to the assignment: inputs 0 to 7 and the
// output. The shape checks come before the contents checks, which look inside the pools and side
// pairs.
bool selectionFirstShape(const paKernelArgs& a)
{
    return a.counts(13, 1) && a.record(a.in(0), CFielderSelectionKnowledgeConfig::kFetchSize, "the configuration") &&
           a.record(a.in(1), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.record(a.in(2), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.record(a.in(3), CBallInfo::kFetchSize, "the ball info") &&
           a.poolRoom(a.in(4), "the bonus flag pool") && a.poolRoom(a.in(5), "the base cost pool") &&
           a.sidePairRoom(a.in(6), "the side pairs of fielding costs") &&
           a.record(a.in(7), CFielderSelectionKnowledge::kFetchSize, "the previous selection") &&
           a.record(a.out(0), CFielderSelectionKnowledge::kFetchSize, "the selection");
}
// These two pools pass -1 where the later ones pass a record size, so bonusFlag and baseCost test
// the element size themselves before reading.
bool selectionFirstContents(const paKernelArgs& a)
{
    return a.pool(a.in(4), -1, "the bonus flag pool") && a.pool(a.in(5), -1, "the base cost pool") &&
           a.sidePair(a.in(6), CFielderCostKnowledge::kFetchSize, "the side pairs of fielding costs");
}
bool selectionRestShape(const paKernelArgs& a)
{
    return a.record(a.in(8), CBallKnowledge::kFetchSize, "the ball knowledge") &&
           a.sidePairRoom(a.in(9), "the side pairs of ball waits") &&
           a.poolRoom(a.in(10), "the committed collect pool") && a.poolRoom(a.in(11), "the position pool") &&
           a.record(a.in(12), paFetchSizeOf<CBoundaryConfig>(), "the boundary");
}
bool selectionRestContents(const paKernelArgs& a)
{
    return a.sidePair(a.in(9), CTeamBallWaitKnowledge::kFetchSize, "the side pairs of ball waits") &&
           a.pool(a.in(10), int32_t(sizeof(CPlayerCommittedCollect)), "the committed collect pool") &&
           a.pool(a.in(11), int32_t(sizeof(CPositionInfo)), "the position pool");
}
// Joins both stages for the job type's own check, whereas the kernel runs them separately so that
// its early exits never depend on inputs 8 to 12.
bool selectionShape(const paKernelArgs& a) { return selectionFirstShape(a) && selectionRestShape(a); }
bool selectionContents(const paKernelArgs& a) { return selectionFirstContents(a) && selectionRestContents(a); }

CIdPool* poolArg(const CJobBuffer& b) { return static_cast<CIdPool*>(b.data); }

// The first byte of the player's record; false without one.
bool bonusFlag(CIdPool* pool, uint8_t id)
{
    const auto* record = paFindPoolRecord<uint8_t>(pool, id);
    return record && pool->elementSize >= 1 && *record != 0;
}
// The first float of the player's record; 0 without one.
float baseCost(CIdPool* pool, uint8_t id)
{
    const auto* record = paFindPoolRecord<uint8_t>(pool, id);
    if (!record || pool->elementSize < int32_t(sizeof(float)))
        return 0.0f;
    // The record is only known as bytes, so the float is copied out instead of being read through
    // a cast pointer.
    float value;
    memcpy(&value, record, sizeof value);
    return value;
}

// A ball that hits something after leaving the bat has become a collision, so the original
// disposal is consulted to keep it counted as hit.
bool isHit(const CBallInfo& ball)
{
    return ball.disposalType == paDisposalTypes::kHitBat ||
           (ball.disposalType == paDisposalTypes::kCollision && ball.originalDisposalType == paDisposalTypes::kHitBat);
}

// The result is signed: with a future time first and the current time second it gives the seconds
// still to go, which is how fieldedPosition uses it.
double secondsSince(Time now, Time then) { return Time::toSeconds(Time::subtract(now, then)); }

// The array order defines which role each position number means, so it must agree with the cost
// lists and the assignment bonuses, which take the same number. Callers must keep position within
// 0 to 5, as nothing is checked here. Returning a pointer lets one function serve both reading and
// assigning.
uint8_t* holderOf(CFielderSelectionKnowledge* k, int32_t position)
{
    uint8_t* ids[6] = {&k->primaryFielder,       &k->backupFielder,         &k->strikerEndStumpGuard,
                       &k->nonStrikerEndStumpGuard, &k->strikerEndStumpBackup, &k->nonStrikerEndStumpBackup};
    return ids[position];
}

// The roles, greedily in the order; `out` holds the six results.
void assignRoles(const CFielderSelectionKnowledgeConfig& config, const CKnowledgeList<int32_t, 6>& order,
                 const CFielderCostKnowledge& costs, CFielderSelectionKnowledge previous, bool raised,
                 const float (&keeperPenalty)[6], CIdPool* baseCosts, CFielderSelectionKnowledge* out)
{
    // Holds everyone already given a role, so nobody gets two. Earlier roles in the order choose
    // first: if player 4 is cheapest for both the first and second role, the first takes him and
    // the second gets its next cheapest, even when swapping them would cost less in total.
    CIdSet taken;
    taken.clear();
    for (int32_t o = 0; o < order.size(); ++o) {
        const int32_t position = order.entries[o];
        // Entries in the configured order that name no role are skipped, since holderOf would
        // index past its array.
        if (position < 0 || position >= kFieldingPositionCount)
            continue;
        const uint8_t holder = *holderOf(&previous, position);
        const CPlayerFieldingCostList& list = costs.forPosition(position);
        uint8_t best = 128;
        float bestTotal = 0.0f;
        for (int32_t i = 0; i < list.size(); ++i) {
            const CPlayerFieldingCost& c = list.entries[i];
            if (c.id >= 128 || taken.contains(c.id))
                continue;
            float total = baseCost(baseCosts, c.id) + c.cost;
            // Lower totals win, so the bonus is subtracted. With a bonus of 1, a holder at 5.0
            // counts as 4.0 and keeps the role against a rival at 4.5. If he is the keeper and the
            // penalty of 3 applies, he counts as 7.0 and loses it.
            if (c.id == holder)
                total = total - config.getAssignmentBonus(position, raised) + keeperPenalty[position];
            // Testing for 128 accepts the first candidate whatever his total, even a negative one.
            // The strict comparison lets the earlier list entry win a tie.
            if (best == 128 || total < bestTotal) {
                best = c.id;
                bestTotal = total;
            }
        }
        // With no candidate left, the role keeps the value it had in the fresh record and the
        // previous holder is not carried over.
        if (best != 128) {
            taken.insert(best);
            *holderOf(out, position) = best;
        }
    }
}

// Where the primary fielder will field the ball; false when no rule gives a point.
bool fieldedPosition(const CBallKnowledge& path, const CTeamBallWaitKnowledge& waits, CIdPool* committedPool,
                     CIdPool* positions, uint8_t primary, Time now, vec2* out)
{
    // Three rules are tried in turn: the path point nearest a committed intercept, the point of
    // his sprint wait, and finally his own position.
    const int32_t nodes = path.nodeCount();
    const auto* committed = paFindPoolRecord<CPlayerCommittedCollect>(committedPool, primary);
    // A commitment counts only until its intercept time has passed, and needs at least one path
    // node to map onto.
    if (committed && now <= committed->interceptTime && nodes > 0) {
        int32_t closest = 0;
        int64_t bestGap = 0;
        for (int32_t i = 0; i < nodes; ++i) {
            const int64_t d = path.nodes[i].time.microseconds - committed->interceptTime.microseconds;
            // Negating INT64_MIN would overflow, so that single case is clamped to INT64_MAX.
            const int64_t gap = d < 0 ? (d == INT64_MIN ? INT64_MAX : -d) : d;
            // On equal gaps the earlier node stays. For an intercept at 2.0 s and nodes at 1.5,
            // 1.9 and 2.2 s, the gaps are 0.5, 0.1 and 0.2, so the second node is chosen.
            if (i == 0 || gap < bestGap) {
                closest = i;
                bestGap = gap;
            }
        }
        *out = path.nodes[closest].ground();
        return true;
    }
    CPlayerBallWait wait;
    // The wait index is checked against this path before use. The node must also lie more than
    // 0.66 s ahead; a ball due in 0.5 s falls through to the fielder's own position.
    if (findSprintWait(waits, primary, &wait) && wait.waitIndex >= 0 && wait.waitIndex < nodes &&
        secondsSince(path.nodes[wait.waitIndex].time, now) > 0.66) {
        *out = path.nodes[wait.waitIndex].ground();
        return true;
    }
    const auto* position = paFindPoolRecord<CPositionInfo>(positions, primary);
    if (!position)
        return false;
    *out = position->position;
    return true;
}

void selectionKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    const paKernelArgs a(*job);
    // A failed check ends the kernel here, before any argument is read and with the output
    // untouched.
    if (!a.begin(&selectionFirstShape, &selectionFirstContents))
        return;
    const auto& config = *static_cast<const CFielderSelectionKnowledgeConfig*>(a.in(0).data);
    const Time now = static_cast<const CTimeKnowledge*>(a.in(1).data)->time;
    const CRuleDict& rules = *static_cast<const CRuleDict*>(a.in(2).data);
    const CBallInfo& ball = *static_cast<const CBallInfo*>(a.in(3).data);
    // The output may be the previous record's buffer: read it first.
    CFielderSelectionKnowledge previous;
    memcpy(static_cast<void*>(&previous), a.in(7).data, sizeof previous);
    CFielderSelectionKnowledge result;
    auto* out = static_cast<CFielderSelectionKnowledge*>(a.out(0).data);

    const uint8_t keeperId = knowledgeRuleId(rules, "keeperId");
    // A dead ball freezes the selection: the previous record is passed on whole, including its
    // fielding point and support flag.
    if (knowledgeRuleFlag(rules, "ballIsDead")) {
        memcpy(static_cast<void*>(out), &previous, sizeof previous);
        return;
    }
    const int32_t side = knowledgeFieldingSideIndex(rules);
    // Inactive fielding, or no fielding side, writes a fresh record instead, so old holders earn
    // no bonus when play resumes. The side must be checked before it is used to pick an element of
    // the pairs.
    if (!knowledgeRuleFlag(rules, "fieldingActive") || side < 0) {
        memcpy(static_cast<void*>(out), &result, sizeof result);
        return;
    }
    result.active = true;
    const auto& costs = knowledgeSideElement<const CFielderCostKnowledge>(a.in(6), side);

    const bool hit = isHit(ball);
    // A stump target outranks a hit: when both apply, the stump target order is used.
    const CKnowledgeList<int32_t, 6>& order = ball.stumpTarget.present ? config.stumpTargetAssignmentOrder
                                              : hit                    ? config.hitAssignmentOrder
                                                                       : config.assignmentOrder;
    // One flagged holder is enough to raise the bonus for all roles, because the same value is
    // passed for each of them.
    bool raised = false;
    for (int32_t p = 0; p < kFieldingPositionCount; ++p) {
        const uint8_t holder = *holderOf(&previous, p);
        raised = raised || (holder < 128 && bonusFlag(poolArg(a.in(4)), holder));
    }
    const bool bowled = ball.disposalType == paDisposalTypes::kBowl;
    float keeperPenalty[6] = {};
    for (int32_t p = 0; p < kFieldingPositionCount; ++p) {
        const uint8_t holder = *holderOf(&previous, p);
        // The penalty applies only to a role the keeper already holds, and only for a bowled or
        // hit ball. It works against his holder's bonus; as a newcomer to a role he pays nothing
        // extra.
        keeperPenalty[p] = (bowled || hit) && holder < 128 && holder == keeperId ? 3.0f : 0.0f;
    }
    // Narrower than the test above: a ball straight off the bat is excluded, while a bowled ball
    // or a hit one that has since collided qualifies.
    const bool keeperDisposal =
        bowled || (ball.disposalType == paDisposalTypes::kCollision &&
                   ball.originalDisposalType == paDisposalTypes::kHitBat);
    // The keeper's claim, once made, lasts its whole time: a ball coming
    // through to him soon leaves him "late" at every node on the ground
    // (he takes it with his gloves, not by running to it), and a fielder
    // who then heads the list by a hair would take the primary role and
    // hold it, with its bonus, through the stroke.
    const bool keeperHeads = !costs.primaryFielders.empty() && costs.primaryFielders.entries[0].id == keeperId;
    // Heading the primary list starts the claim and the previous record's flag sustains it, so
    // losing first place does not end it. It ends when the disposal no longer qualifies, has no
    // time, or reaches the configured age.
    result.keepersBall = keeperDisposal && keeperId < 128 && (keeperHeads || previous.keepersBall) &&
                         ball.disposalTime.present &&
                         secondsSince(now, ball.disposalTime.value) < double(config.timeToDisableKeeperPriority);
    // While the keeper has the ball no roles are handed out, so the next step finds no holders
    // from this one to favour.
    if (!result.keepersBall)
        assignRoles(config, order, costs, previous, raised, keeperPenalty, poolArg(a.in(5)), &result);

    // A failure here also returns without writing, so the roles just worked out are not published
    // on their own.
    if (!a.begin(&selectionRestShape, &selectionRestContents))
        return;
    const uint8_t primary = result.primaryFielder;
    vec2 point;
    if (primary < 128 &&
        fieldedPosition(*static_cast<const CBallKnowledge*>(a.in(8).data),
                        knowledgeSideElement<const CTeamBallWaitKnowledge>(a.in(9), side),
                        poolArg(a.in(10)), poolArg(a.in(11)), primary, now, &point)) {
        result.ballFieldedX = point.x;
        // The point is two-dimensional on the ground, so its y component is the world's z.
        result.ballFieldedZ = point.y;
        result.ballFieldedValid = true;
        const auto* position = paFindPoolRecord<CPositionInfo>(poolArg(a.in(11)), primary);
        const auto& boundary = *static_cast<const CBoundaryConfig*>(a.in(12).data);
        // A primary fielder without a position record never counts as close, so the backup is not
        // asked to support him.
        const bool close = position && length2(position->position - point) < config.becomeSupportAtInterceptDistance;
        // A ball without a disposal time is never stale; the age limit applies only when there is
        // a time to measure from.
        const bool stale = ball.disposalTime.present &&
                           secondsSince(now, ball.disposalTime.value) > double(config.stopSupportingAfter);
        result.backupShouldSupport = boundary.isInBounds(point) && close && !stale;
    }
    // The record is written only now and as a whole, after the last read of the inputs, which
    // matters because the output may share the previous selection's buffer.
    memcpy(static_cast<void*>(out), &result, sizeof result);
}

} // namespace

// The registered check covers both stages at once, so it looks at all thirteen inputs, including
// those an early exit would leave unread.
paJobType g_fielderSelectionJobType(&selectionKernel, kFielderSelectionJobName,
                                    &paKernelJobCheck<selectionShape, selectionContents>);
