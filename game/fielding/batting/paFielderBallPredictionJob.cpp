/*
 * Predicts what the fielding side can do about one strike. The job type runs two argument checks,
 * one for sizes and one for contents, around a kernel that reads the trajectory ring and writes
 * its results into the strike in place. The kernel first judges the flight alone (six, four, own
 * stumps) and sets fallback times, then lets each eligible fielder improve on them sample by
 * sample. The strike's own timeUntilInterception holds the best time so far, so it has to be reset
 * before the fielders are weighed. The completion flag is written last.
 */
#include "game/fielding/batting/paFielderBallPredictionJob.h"

#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "game/characters/CMovementConfig.h"
#include "game/characters/CMovementController.h"
#include "game/fielding/ball/CBallKnowledgeConfig.h"
#include "game/fielding/ball/paBallRingArgument.h"
#include "game/fielding/batting/CBattingKnowledge.h"
#include "game/fielding/batting/CPlayerFieldingPosition.h"
#include "game/fielding/capability/paCapabilityJobs.h"
#include "game/fielding/capability/paTimeToReach.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/fielding/returns/CThrowConfig.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/prediction/CPositionInfo.h"

namespace {

// The largest finite float, so that an actual interception time compares as earlier.
constexpr float kPredictionNever = 3.4028235e38f;
// A ball that ends inside the field and that nobody reaches is taken as
// collected after this long.
constexpr float kPredictionUncollected = 8.0f;
// He can wait for the ball when he gets there with more than this to spare.
constexpr float kPredictionWaitSpare = 0.5f;

// Inputs 7 to 12.
constexpr EMovementInput kPredictionMovement[] = {
    EMovementInput::kPosition,  EMovementInput::kVelocity,  EMovementInput::kState,
    EMovementInput::kMotionSet, EMovementInput::kAnimUnits, EMovementInput::kAttributes,
};

// Checks counts and room, stopping at the first failure; predictionContents looks inside the
// rings, lists and pools and depends on that room being there.
bool predictionShape(const paKernelArgs& a)
{
    // Seventeen inputs, 0 to 16, and no outputs: the results go through input 15, which is why
    // recordParam ties parameter word 1 to that buffer.
    return a.counts(17, 0) && a.record(a.in(0), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.record(a.in(1), CBallKnowledgeConfig::kFetchSize, "the ball knowledge configuration") &&
           a.record(a.in(2), paFetchSizeOf<CBoundaryConfig>(), "the boundary") &&
           a.record(a.in(3), CThrowConfig::kFetchSize, "the throw configuration") &&
           a.record(a.in(4), CRuleDict::kFetchSize, "the rule dictionary") &&
           ballRingRoom(a, a.in(5), "the predicted trajectory") &&
           a.sidePairRoom(a.in(6), "the side pair of player lists") && movementInputsRoom(a, 7, kPredictionMovement) &&
           a.record(a.in(13), CMovementConfig::kFetchSize, "the movement configuration") &&
           a.poolRoom(a.in(14), "the derived attributes pool") &&
           a.recordParam(1, a.in(15), CBattingKnowledge::kFetchSize, "the batting knowledge") &&
           a.poolRoom(a.in(16), "the fielding position pool");
}
bool predictionContents(const paKernelArgs& a)
{
    return ballRingArg(a, a.in(5), "the predicted trajectory") &&
           knowledgeSideListsArg(a, a.in(6), "the side pair of player lists") &&
           movementInputsArg(a, 7, kPredictionMovement) &&
           a.pool(a.in(14), CDerivedAttributes::kFetchSize, "the derived attributes pool") &&
           a.pool(a.in(16), CPlayerFieldingPosition::kFetchSize, "the fielding position pool");
}

const CIdPool* predictionPool(const paKernelArgs& a, int32_t input) { return static_cast<const CIdPool*>(a.in(input).data); }

// The close catchers and the keeper stand too near the bat to be weighed.
bool predictionLeftOut(int32_t position)
{
    return position == FP_SillyMidOff || position == FP_SillyMidOn || position == FP_SillyPoint ||
           position == FP_ShortLeg || position == FP_WicketKeeper;
}

// The smaller of the urgent throw times from p to the two sets of stumps.
float predictionReturnTime(const CThrowConfig& throws, const CBoundaryConfig& ground, vec2 p, float half,
                           int32_t strikerEnd, float armSpeed)
{
    // The pitch is centred on the origin and runs along z, so the stumps stand at plus and minus
    // half its length. With strikerEnd 1 and half 10 they are at z = 10 and z = -10; a ball at (0,
    // 4) is 6 from one and 14 from the other.
    const float strikerZ = strikerEnd >= 0 ? half : -half;
    const float otherZ = strikerEnd > 0 ? -half : half;
    const float toStriker = getReturnThrowTime(throws, ground, length2(p - vec2(0.0f, strikerZ)), armSpeed);
    const float toOther = getReturnThrowTime(throws, ground, length2(p - vec2(0.0f, otherZ)), armSpeed);
    return toStriker < toOther ? toStriker : toOther;
}

void predictionKernel(const paKernelArgs& a)
{
    const auto& pathConfig = *static_cast<const CBallKnowledgeConfig*>(a.in(1).data);
    const auto& ground = *static_cast<const CBoundaryConfig*>(a.in(2).data);
    const auto& throws = *static_cast<const CThrowConfig*>(a.in(3).data);
    const auto& rules = *static_cast<const CRuleDict*>(a.in(4).data);
    const auto& ring = *static_cast<const CBallTrajectory*>(a.in(5).data);
    auto& batting = *static_cast<CBattingKnowledge*>(a.in(15).data);
    const paJobWord index = a.param(0);
    // These early returns leave the strike untouched, including its completion flag.
    if (ring.isEmpty() || index < 0 || index >= batting.strikes.size())
        return;
    CBattingArea& strike = batting.strikes.entries[index];
    if (!strike.shotDirectionDetermined)
        return;

    // Clears the results of an earlier run; the fielder loop accepts a sample only when it beats
    // timeUntilInterception, so an old time would block new ones.
    strike.timeUntilInterception = kPredictionNever;
    strike.timeUntilReturn = kPredictionNever;
    strike.canBeCaught = 0;
    const int32_t side = knowledgeFieldingSideIndex(rules);
    const int32_t strikerEnd = knowledgeRuleInt(rules, "strikerEnd", 0);
    const float half = ground.pitchLength * 0.5f;

    const Time tail = ring.tailTime();
    const Time head = ring.headTime();
    // Without a bounce the end of the trajectory stands in for it, and the whole flight counts as
    // time in the air.
    Time bounce = head;
    if (!ring.findNextBounceAfter(tail, head, &bounce))
        bounce = head;
    vec3 b, e;
    ring.pos3At(bounce, &b);
    // x and z are the ground plane and y is height. A first bounce outside the boundary makes a
    // possible six; the four is then judged from where the trajectory ends, if the bounce was
    // inside.
    strike.possibleSix = !ground.isInBounds(vec2(b.x, b.z));
    const float inAir = knowledgeSecondsAfter(bounce, tail);
    strike.timeInAir = inAir;
    if (!strike.possibleSix) {
        ring.pos3At(head, &e);
        strike.possibleFour = !ground.isInBounds(vec2(e.x, e.z));
        if (!strike.possibleFour) {
            // Applies when the ball stays in the field, with an arm speed of 1. It also acts as a
            // limit: a fielder replaces it only by reaching the ball in under 8 seconds. For a six
            // or four the limit stays at kPredictionNever.
            strike.timeUntilInterception = kPredictionUncollected;
            strike.timeUntilReturn =
                kPredictionUncollected + predictionReturnTime(throws, ground, vec2(e.x, e.z), half, strikerEnd, 1.0f);
            strike.interceptionInBounds = 1;
        }
    }

    Time atStumps;
    vec3 k;
    // Stays 0 when no closest time or no position at that time can be found.
    strike.hitsOwnStumps = 0;
    if (ring.closestTimeToLine(tail, head, vec2(0.0f, ground.pitchLength * float(strikerEnd) * 0.5f), vec2(0.0f, 1.0f),
                               &atStumps) &&
        ring.pos3At(atStumps, &k)) {
        const float absX = k.x < 0.0f ? -k.x : k.x;
        // The ball must pass both below the bails and close enough sideways. With stumpWidth 0.11
        // and stumpRadius 0.02, an x of -0.12 counts (0.12 < 0.13) and 0.13 does not.
        strike.hitsOwnStumps = k.y < ground.stumpHeight + ground.bailRadius && absX < ground.stumpWidth + ground.stumpRadius;
    }

    // A negative side means the rules name no fielding side; the flight results above still stand
    // and the strike is still marked complete.
    if (side >= 0) {
        const auto* list = &knowledgeSideElement<const CIdList>(a.in(6), side);
        const auto* config = static_cast<const CMovementConfig*>(a.in(13).data);
        const int32_t first = ring.indexForTime(tail);
        const int32_t last = ring.indexForTime(head);
        int32_t calls = 0;
        for (int32_t at = list->nextPosition(-1); at >= 0; at = list->nextPosition(at)) {
            const uint8_t id = list->at(at);
            paMovementRecords m;
            const auto* derived = paFindPoolRecord<CDerivedAttributes>(predictionPool(a, 14), id);
            const auto* place = paFindPoolRecord<CPlayerFieldingPosition>(predictionPool(a, 16), id);
            // A fielder missing a movement record, derived attributes or a position record is
            // passed over without failing the job.
            if (!movementRecordsOf(a, 7, kPredictionMovement, config, id, 1.0f, &m) || !derived || !place)
                continue;
            const int32_t fieldingPosition = int32_t(place->position);
            if (predictionLeftOut(fieldingPosition))
                continue;
            const paTimeToReachPlayer& player = m.player;
            const CPositionInfo* position = player.position;
            // Starts so far away that the first sample low enough to field always passes the
            // spacing test below. It is reset for each fielder.
            vec3 prev(kPredictionNever, kPredictionNever, kPredictionNever);
            bool waited = false;
            for (int32_t i = first; i <= last; ++i) {
                CBallTrajectorySample sample;
                if (!ring.readSample(i, &sample))
                    continue;
                const vec3 s = sample.position;
                if (s.y > derived->reach_height)
                    continue;
                // Thins the path: a sample no farther than the minimum from the last one kept is
                // skipped, except the first and last. With a minimum of 1.0 and samples 0.4 apart
                // in a line, the one 1.2 away is next. Samples above his reach do not move prev.
                if (i != first && i != last && length3(s - prev) <= pathConfig.minimumDistancePerPathNode)
                    continue;
                const float t = knowledgeSecondsAfter(sample.time, tail);
                const vec2 g(s.x, s.z);
                if (!waited) {
                    // Points from the sample towards where he stands now. If he is already on the
                    // spot there is no direction, and his facing is used instead.
                    vec2 dir = normalize2(position->position - g);
                    if (dir.x == 0.0f && dir.y == 0.0f)
                        dir = position->facing;
                    const paTimeToReachResult r = timeToReach(player, g, dir, dir * derived->sprint_speed, 0.0f,
                                                              derived->sprint_speed, t, &calls);
                    const float left = r.remaining;
                    // At t = 3.0 an arrival time of 2.4 leaves 0.6 to spare, so he can wait there.
                    // A spot inside the boundary then clears possibleFour, and later samples are
                    // no longer timed for him.
                    if (left < 0.001f && t - r.time > kPredictionWaitSpare) {
                        strike.possibleFour = !ground.isInBounds(g);
                        waited = true;
                    }
                    // Reach grows by 3 per second up to 2.5. A player_reach of 1.0 gives 1.6 at t
                    // = 0.2, and at t = 1.0 the 4.0 is cut to 2.5.
                    const float grown = derived->player_reach + 3.0f * t;
                    const float reach = grown < 2.5f ? grown : 2.5f;
                    // The comparison is strict, so on equal times the fielder earlier in the list
                    // keeps the ball.
                    if (strike.timeUntilInterception > t && reach > left) {
                        // Reaching the ball before its first bounce is a catch. This comes before
                        // the position test so that a fielder without a position can set it while
                        // leaving the interception time for others to beat.
                        if (t < inAir)
                            strike.canBeCaught = 1;
                        if (fieldingPosition != FieldingPositionCount) {
                            strike.timeUntilInterception = t;
                            strike.collectorIndex = id;
                            strike.interceptionPosition = g;
                            // The interception time plus the quicker throw, now with this
                            // fielder's own arm speed.
                            strike.timeUntilReturn =
                                t + predictionReturnTime(throws, ground, g, half, strikerEnd, derived->arm_speed);
                            strike.interceptionInBounds = ground.isInBounds(g);
                        }
                    }
                }
                prev = s;
            }
        }
    }
    // Set even when no fielder can reach the ball, in which case the fallback values are the
    // result.
    strike.fielderPredictionComplete = 1;
}

} // namespace

paJobType g_fielderBallPredictionJobType =
    paKernelJobType<predictionShape, predictionContents, predictionKernel>(kFielderBallPredictionJobName);
