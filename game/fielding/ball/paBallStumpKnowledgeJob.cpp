/*
 * Works out when and where the ball comes closest to the ground line at each end of the pitch.
 * With a valid high-resolution ring and a strikerEnd rule it searches the predicted trajectory;
 * otherwise the ball's present place and time stand in for both ends. The job body first carries
 * the previous record over to the output and then computes in place, so results the ring can't
 * supply keep their earlier values.
 */
#include "game/fielding/ball/paBallStumpKnowledgeJob.h"

#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/math/paVector.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledgeConfig.h"
#include "game/fielding/ball/CBallStumpKnowledge.h"
#include "game/fielding/ball/paBallRingArgument.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/rules/format/CRuleDict.h"

namespace {

// The closest approach to the ground line z = lineZ between from and to; a
// time or position the ring does not give keeps what the record holds.
void closestToLine(const CBallTrajectory& ring, Time from, Time to, float lineZ, Time* time, vec3* position)
{
    Time t;
    if (!ring.closestTimeToLine(from, to, vec2(0.0f, lineZ), vec2(0.0f, 1.0f), &t))
        return;
    *time = t;
    vec3 p;
    // Time and position are stored separately, so when this lookup fails the new time stands
    // beside the position already in the record.
    if (ring.pos3At(t, &p))
        *position = p;
}

} // namespace

void computeBallStumpKnowledge(const CBoundaryConfig& ground, Time now, const CRuleDict& rules, const CBallInfo& ball,
                               const CBallTrajectoryKnowledge& rings, const CBallTrajectory& highRes,
                               CBallStumpKnowledge* out)
{
    // NaN stands for a rule that is absent (or no finite number).
    const float se = knowledgeRuleNumber(rules, "strikerEnd", __builtin_nanf(""));
    // NaN is unequal to itself, so se == se fails just when the rule gave no number.
    if (rings.isValid && se == se) {
        // The later of the two times starts the search: with now at 5 s and the tail at 3 s it
        // starts at 5 s, which leaves out approaches already past.
        const Time from = Time::max(now, highRes.tailTime());
        const Time to = highRes.headTime();
        // The sign of se picks the side: a pitchLength of 20 with se = 1 puts the striker's line
        // at z = 10 and the other at -10, and se = -1 swaps them.
        const float line = ground.pitchLength * se * 0.5f;
        closestToLine(highRes, from, to, line, &out->strikerEndClosestTime, &out->strikerEndClosestPosition);
        closestToLine(highRes, from, to, -line, &out->nonStrikerEndClosestTime, &out->nonStrikerEndClosestPosition);
        return;
    }
    // The ball's ground position is two-dimensional, its y being the world's z: position (3, -4)
    // at height 1 becomes (3, 1, -4).
    const vec3 here(ball.position.x, ball.height, ball.position.y);
    out->strikerEndClosestTime = now;
    out->nonStrikerEndClosestTime = now;
    out->strikerEndClosestPosition = here;
    out->nonStrikerEndClosestPosition = here;
}

namespace {

bool ballStumpKnowledgeShape(const paKernelArgs& a)
{
    // The chain stops at the first failure, so the argument counts are settled before any record
    // is examined, and both stump records have passed their size checks before copyStep considers
    // the pair.
    return a.counts(7, 1) && a.record(a.in(0), paFetchSizeOf<CBoundaryConfig>(), "the field dimensions") &&
           a.record(a.in(1), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.record(a.in(2), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.record(a.in(3), CBallInfo::kFetchSize, "the ball information") &&
           a.record(a.in(4), CBallTrajectoryKnowledge::kFetchSize, "the trajectory knowledge") &&
           ballRingRoom(a, a.in(5), "the high-resolution ring") &&
           a.record(a.in(6), CBallStumpKnowledge::kFetchSize, "the previous ball stump knowledge") &&
           a.record(a.out(0), CBallStumpKnowledge::kFetchSize, "the ball stump knowledge output") &&
           a.copyStep(a.in(6), a.out(0), "the ball stump knowledge");
}

bool ballStumpKnowledgeContents(const paKernelArgs& a) { return ballRingArg(a, a.in(5), "the high-resolution ring"); }

void ballStumpKnowledgeBody(const paKernelArgs& a)
{
    // This copy must come before the computation, which may leave fields unwritten; without it
    // they would hold whatever the output buffer contained.
    paKernelArgs::copyOver(a.in(6), a.out(0));
    computeBallStumpKnowledge(*static_cast<const CBoundaryConfig*>(a.in(0).data),
                              static_cast<const CTimeKnowledge*>(a.in(1).data)->time,
                              *static_cast<const CRuleDict*>(a.in(2).data), *static_cast<const CBallInfo*>(a.in(3).data),
                              *static_cast<const CBallTrajectoryKnowledge*>(a.in(4).data),
                              *static_cast<const CBallTrajectory*>(a.in(5).data),
                              static_cast<CBallStumpKnowledge*>(a.out(0).data));
}

} // namespace

void ballStumpKnowledgeKernel(CJob* job, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs,
                              int32_t outputCount)
{
    paKernel<ballStumpKnowledgeShape, ballStumpKnowledgeContents, ballStumpKnowledgeBody>(
        job, inputs, inputCount, outputs, outputCount);
}

// Built from the same three functions as the kernel above; keep the two lists alike so that both
// apply the same checks and body.
paJobType g_ballStumpKnowledgeJobType =
    paKernelJobType<ballStumpKnowledgeShape, ballStumpKnowledgeContents, ballStumpKnowledgeBody>(
        kBallStumpKnowledgeJobName);
