/*
 * Chooses how a fielder should gather the ball, from attempts an earlier job has already worked
 * out. selectionKernel copies that job's knowledge record to the output, fills a
 * paGatherSelectionInputs from the other records and calls selectGather, which works in place on
 * the copy. For each valid attempt, classifyGatherState names the situation and gatherUnitPriority
 * turns it into a priority, lower being better. The attempts of a unit are then sorted, and the
 * winners of the units are sorted against one another.
 */
#include "game/fielding/gather/paGatherSelection.h"

#include "game/fielding/gather/CGatherUnitJobData.h"
#include "game/fielding/gather/CPlayerGatherKnowledge.h"
#include "game/fielding/input/CFieldingInputEntity.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledgeConfig.h"
#include "game/fielding/ball/paBallRingArgument.h"
#include "game/fielding/capability/CRunningKnowledge.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/fielding/reach/CPlayerBallKnowledge.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/physics/scene/CPhysicsSceneParams.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/objects/CGamerControlState.h"

namespace {

// Also the threshold: selectGather drops results at or above this priority, so a settings table
// can disallow a state with any such number.
constexpr uint8_t kDisallowed = 10;
constexpr float kSlowBall = 1.5f;
constexpr float kStillSpeed = 1.5f;
constexpr float kStillDistance = 3.5f;
constexpr float kCostPerDegree = 0.022222223f; // a forty-fifth of a second per degree
// In seconds, so it weighs as much as 225 degrees of angle error: a result beyond the line becomes
// dear but isn't ruled out.
constexpr float kBeyondBoundaryCost = 5.0f;

} // namespace

int32_t classifyGatherState(const paGatherSelectionInputs& in, const vec2& interception, const vec2& ballVelocity)
{
    const vec2 fromBall = in.position - interception;
    const float distance = length2(fromBall);
    const bool ballSlow = length2(ballVelocity) < kSlowBall;
    // Needs nearness as well as low speed: a motionless fielder 5 away from the interception still
    // has ground to cover.
    const bool still = length2(in.velocity) < kStillSpeed && distance <= kStillDistance;
    // An urgent fielder chases or intercepts instead of standing, waiting or approaching. Close in
    // this always holds; in the wider infield only while the batters want runs.
    const bool urgent =
        in.boundary->isInCloseInfield(interception) || (in.boundary->isInInfield(interception) && in.runsDesired);
    // Decided before the direction is taken, because a ball that hardly moves has no useful
    // direction to normalize. This path also bypasses the boundary case below.
    if (ballSlow)
        return still && !urgent ? GatherStanding : GatherChasing;
    const vec2 b = normalize2(ballVelocity);
    // Near 0 the ball is heading for the fielder, near 180 away from him. With the interception at
    // (0,0), the ball moving along (10,0) and no urgency, a fielder at (3,0) gets 0 and waits if
    // still or approaches if moving; one at (0,8) gets 90 and intercepts. At zero distance there
    // is no direction to normalize, so 90 stands in.
    const float w = distance > 0.0f ? angle2(b, normalize2(fromBall)) : 90.0f;
    int32_t state;
    if (still && !urgent)
        state = w < 30.0f ? GatherWaiting : (w < 120.0f && distance < 12.0f ? GatherStanding : GatherChasing);
    else if (w < 30.0f)
        state = urgent ? GatherChasing : GatherApproaching;
    else
        state = w < 135.0f ? GatherIntercepting : GatherChasing;
    // Only an automated fielder gets the boundary state, and only in place of the two running
    // states; standing, waiting and approaching are kept even beside the line.
    if (!in.gamer && (state == GatherChasing || state == GatherIntercepting) &&
        in.boundary->distanceFromBoundaryLine(interception) < 4.0f)
        state = GatherBoundary;
    return state;
}

// The state indexes the priorities table directly, so it must be a real state and not kNoState;
// selectGather calls this for valid results only.
uint8_t gatherUnitPriority(const CGatherUnitEntry& unit, int32_t state, const paGatherSelectionInputs& in,
                           bool onTheFull)
{
    const int8_t* priorities = unit.settings.priorities;
    // The table holds signed bytes: a negative entry wraps to 128 or more and so counts as
    // disallowed.
    uint8_t p = uint8_t(priorities[state]);
    if (!in.gamer) {
        if (unit.settings.disallowIfBallDead && in.dead)
            p = kDisallowed;
        else if (in.offBat && onTheFull)
            p = uint8_t(priorities[GatherCatching]);
    } else {
        // For a person, a required input overrides the table: pressed gives 0, the best value, and
        // not pressed disallows. A unit that requires none keeps its table priority.
        for (int32_t bit = 0; bit < kFieldingInputCount; ++bit)
            if (unit.settings.requiredInputs & (1u << bit))
                p = in.inputs->isActive(bit, in.now) ? 0 : kDisallowed; // the last required input decides
    }
    // Runs last and for both kinds of fielder, so a ball off the bat taken on the full gets the
    // catching priority whatever the inputs or the ball-dead rule decided above.
    if (in.offBat && onTheFull)
        p = uint8_t(priorities[GatherCatching]);
    return p;
}

// The local arrays are sized by kMaxUnits and kMaxResults, so unitCount and each resultCount must
// already lie within those limits.
void selectGather(const paGatherSelectionInputs& in, CPlayerGatherKnowledge* knowledge)
{
    struct Ranked {
        int32_t unit;
        CGatherAttemptResult result;
    };
    Ranked units[CPlayerGatherKnowledge::kMaxUnits];
    int32_t unitCount = 0;
    for (int32_t u = 0; u < knowledge->unitCount; ++u) {
        CGatherUnitResult& U = knowledge->units[u];
        const CGatherUnitEntry* unit = in.units->findUnit(U.name);
        if (!unit)
            continue;
        int32_t states[CGatherUnitResult::kMaxResults];
        bool boundary = false;
        // All states are found before any priority, because a single boundary result switches the
        // priorities of the whole unit.
        for (int32_t r = 0; r < U.resultCount; ++r) {
            CGatherAttemptResult& R = U.results[r];
            states[r] = R.valid ? classifyGatherState(in, R.interceptionPosition, R.ballInterceptionVelocity)
                                : CGatherAttemptResult::kNoState;
            if (R.valid)
                R.gatherState = uint8_t(states[r]);
            boundary = boundary || states[r] == GatherBoundary;
        }
        CKnowledgeList<CGatherAttemptResult*, CGatherUnitResult::kMaxResults> candidates;
        candidates.setCapacity();
        for (int32_t r = 0; r < U.resultCount; ++r) {
            CGatherAttemptResult& R = U.results[r];
            if (!R.valid)
                continue;
            // The first bounce ends the chance of a catch; an interception exactly at the bounce
            // time still counts as on the full.
            const bool onTheFull = !in.hasBounced && R.interceptTime <= in.nextBounce;
            // With a boundary result present, every result is priced as one, though each keeps its
            // own gatherState.
            R.priority = gatherUnitPriority(*unit, boundary ? GatherBoundary : states[r], in, onTheFull);
            // Lead time, spare time and turning are added in seconds. An interception 1.2 s away
            // with 0.3 s to spare and 90 degrees of error costs 1.2 + 0.3 + 2.0 = 3.5, or 8.5
            // beyond the boundary.
            R.cost = knowledgeSecondsAfter(R.interceptTime, in.now) + R.timeToSpare +
                     R.angleError * kCostPerDegree;
            if (!in.boundary->boundaryLine.containsPoint(R.interceptionPosition))
                R.cost += kBeyondBoundaryCost;
            // The minimum starts from the value already in the record, which isn't reset here.
            U.bestPriority = R.priority < U.bestPriority ? R.priority : U.bestPriority;
            if (R.priority >= kDisallowed)
                R.canReach = 0;
            else
                candidates.push(&R);
        }
        // Levels the unit's candidates at its best priority, so that priority no longer separates
        // them and the sort goes by the other things gatherResultBefore compares. The entries
        // point into U.results, so the record changes too; disallowed results keep their own
        // priority.
        for (int32_t c = 0; c < candidates.size(); ++c)
            candidates.entries[c]->priority = U.bestPriority;
        if (candidates.empty())
            continue;
        // Stable: equal results keep their order.
        knowledgeSortStably(&candidates, [](const CGatherAttemptResult* a, const CGatherAttemptResult* b) {
            return gatherResultBefore(*a, *b);
        });
        // Copied after the levelling, so the units below compete with their best priority.
        U.attemptResult = *candidates.entries[0];
        units[unitCount].unit = u;
        units[unitCount++].result = U.attemptResult;
    }
    // With no candidate in any unit, bestUnit and bestAttemptResult keep the values they came
    // with.
    if (unitCount == 0)
        return;
    CKnowledgeList<int32_t, CPlayerGatherKnowledge::kMaxUnits> order; // stable: equal units keep their order
    order.setCapacity();
    for (int32_t i = 0; i < unitCount; ++i)
        order.push(i);
    knowledgeSortStably(&order,
                        [&units](int32_t a, int32_t b) { return gatherResultBefore(units[a].result, units[b].result); });
    const CGatherUnitResult& best = knowledge->units[units[order.entries[0]].unit];
    knowledge->bestUnit = best.name;
    knowledge->bestAttemptResult = best.attemptResult;
}

// "paGatherSelection_job_": parameter 0 the fielder's id (negative: none).
// Inputs: 0 CBoundaryConfig, 1 CGamerControlState, 2 CFieldingInputEntity,
// 3 the fielder list, 4 CTimeKnowledge, 5 CBallInfo, 6 CBallTrajectory (its
// own header's size), 7 CBallTrajectoryKnowledge, 8 CRuleDict,
// 9 CPositionInfo, 10 CVelocityInfo, 11 CTeamRunningKnowledge,
// 12 CGatherUnitJobData, 13 the interception job's CPlayerGatherKnowledge;
// output 0 the CPlayerGatherKnowledge (input 13 copied over it first).
namespace {

// The counts are tested first, and && stops at the first failure, so no record is looked up by an
// index the job lacks. Input 13 and output 0 must have the same size because one is copied whole
// over the other.
bool selectionShape(const paKernelArgs& a)
{
    return a.counts(14, 1) && a.record(a.in(0), paFetchSizeOf<CBoundaryConfig>(), "the boundary") &&
           a.record(a.in(1), CGamerControlState::kFetchSize, "the gamer control state") &&
           a.record(a.in(2), CFieldingInputEntity::kFetchSize, "the fielding input") &&
           a.record(a.in(3), CIdList::kFetchSize, "the fielder list") &&
           a.record(a.in(4), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.record(a.in(5), CBallInfo::kFetchSize, "the ball info") && ballRingRoom(a, a.in(6), "the trajectory") &&
           a.record(a.in(7), CBallTrajectoryKnowledge::kFetchSize, "the trajectory knowledge") &&
           a.record(a.in(8), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.record(a.in(9), int32_t(sizeof(CPositionInfo)), "the position") &&
           a.record(a.in(10), paFetchSizeOf<CVelocityInfo>(), "the velocity") &&
           a.record(a.in(11), CTeamRunningKnowledge::kFetchSize, "the team running knowledge") &&
           a.record(a.in(12), CGatherUnitJobData::kFetchSize, "the unit job data") &&
           a.record(a.in(13), CPlayerGatherKnowledge::kFetchSize, "the gather knowledge") &&
           a.record(a.out(0), CPlayerGatherKnowledge::kFetchSize, "the gather knowledge") &&
           a.copyStep(a.in(13), a.out(0), "the gather knowledge");
}

bool selectionContents(const paKernelArgs& a)
{
    return knowledgeIdListArg(a, a.in(3), "the fielder list") && ballRingArg(a, a.in(6), "the trajectory") &&
           gatherKnowledgeArg(a, a.in(13), "the gather knowledge");
}

void selectionKernel(const paKernelArgs& a)
{
    // Comes before the early return below, so a fielder who can't be ranked still passes on the
    // incoming knowledge unchanged.
    paKernelArgs::copyOver(a.in(13), a.out(0));
    const paJobWord idWord = a.param(0);
    // 128 stands for no fielder. The range is tested before narrowing, since 300 would otherwise
    // turn into the id 44.
    const uint8_t id = idWord < 0 || idWord > 127 ? 128 : uint8_t(idWord);
    const auto& list = *static_cast<const CIdList*>(a.in(3).data);
    const auto& rings = *static_cast<const CBallTrajectoryKnowledge*>(a.in(7).data);
    if (!rings.isValid || id == 128 || !list.contains(id))
        return;
    const auto& ball = *static_cast<const CBallInfo*>(a.in(5).data);
    const auto& trajectory = *static_cast<const CBallTrajectory*>(a.in(6).data);
    const auto& rules = *static_cast<const CRuleDict*>(a.in(8).data);
    paGatherSelectionInputs in{};
    in.boundary = static_cast<const CBoundaryConfig*>(a.in(0).data);
    in.inputs = static_cast<const CFieldingInputEntity*>(a.in(2).data);
    in.units = static_cast<const CGatherUnitJobData*>(a.in(12).data);
    in.now = static_cast<const CTimeKnowledge*>(a.in(4).data)->time;
    // The search begins at the trajectory's tail, not at now. If it finds no bounce, the head time
    // takes its place, and any interception up to there can count as on the full.
    if (!trajectory.findNextBounceAfter(trajectory.tailTime(), trajectory.headTime(), &in.nextBounce))
        in.nextBounce = trajectory.headTime();
    in.position = static_cast<const CPositionInfo*>(a.in(9).data)->position;
    in.velocity = static_cast<const CVelocityInfo*>(a.in(10).data)->velocity;
    in.gamer = static_cast<const CGamerControlState*>(a.in(1).data)->hasLocalGamerIndex;
    in.dead = knowledgeRuleFlag(rules, "ballIsDead");
    // A collision hides the earlier disposal, so the original type is consulted to keep a ball
    // that hit the bat first counted as off the bat.
    in.offBat = ball.disposalType == paDisposalTypes::kHitBat ||
                (ball.disposalType == paDisposalTypes::kCollision && ball.originalDisposalType == paDisposalTypes::kHitBat);
    in.hasBounced = ball.hasBounced != 0;
    in.runsDesired = static_cast<const CTeamRunningKnowledge*>(a.in(11).data)->runsDesired;
    selectGather(in, static_cast<CPlayerGatherKnowledge*>(a.out(0).data));
}

paJobType g_gatherSelectionJobType =
    paKernelJobType<selectionShape, selectionContents, selectionKernel>(kGatherSelectionJobName);

} // namespace
