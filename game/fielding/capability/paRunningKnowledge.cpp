/*
 * Works out how long each batter needs to reach the creases, and from both batters how long the
 * side needs for one or two runs. computeRunningKnowledge fills one player's record from his
 * position, speeds and runner state; computeTeamRunningKnowledge then reads the striker's and the
 * non-striker's records from the pool, so both must be computed before it runs. Distances use only
 * the position's y, measured from the middle of the pitch.
 */
#include "game/fielding/capability/paRunningKnowledge.h"

#include "engine/core/ids/CIdPool.h"
#include "game/fielding/capability/CRunningKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/players/running/CRunnersEntity.h"
#include "game/players/running/CRunnersIntention.h"
#include "game/players/running/CStump.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <initializer_list>

namespace {

float runningAbs(float x) { return x < 0.0f ? -x : x; }

} // namespace

void computeRunningKnowledge(uint8_t player, const CBoundaryConfig& boundary, const CRuleDict& rules,
                             const CPositionInfo& position, const CDerivedAttributes& derived,
                             const CRunnersEntity& runners, const CRunnersIntention& intention,
                             CRunningKnowledge* record)
{
    const int32_t strikerEnd = knowledgeRuleInt(rules, "strikerEnd", 0);
    const uint8_t striker = knowledgeRuleId(rules, "strikerId");
    const uint8_t nonStriker = knowledgeRuleId(rules, "nonStrikerId");
    // Cleared before the batter test, so that a player who is no longer batting keeps nothing from
    // an earlier update.
    record->reset();
    if (player != striker && player != nonStriker)
        return;
    const bool isStriker = player == striker;
    record->id = player;
    record->runSpeed = derived.run_speed;
    record->position = position.position;
    record->state = isStriker ? runners.strikerState : runners.nonStrikerState;
    record->crease = isStriker ? runners.strikerCrease : runners.nonStrikerCrease;
    record->lastCrease = isStriker ? runners.strikerLastCrease : runners.nonStrikerLastCrease;
    record->count = isStriker ? runners.strikerCount : runners.nonStrikerCount;

    record->wantsMoreRuns = record->count < intention.desiredRuns;
    // Added to the four times to a crease below, but not to timeForCompleteRun, which describes a
    // whole run at full speed.
    const float penalty =
        record->state == kRunnerState_Leaving && record->wantsMoreRuns ? kRunningLeavingPenalty : 0.0f;

    // Distance of either crease from the middle: a pitch length of 20 and a crease length of 1.2
    // give 8.8.
    const float creaseZ = boundary.pitchLength * 0.5f - boundary.creaseLength;
    const float z = position.position.y;
    // Positive between the creases, negative once he is past one, which counts as no distance
    // left. With creaseZ 8.8, z = 5 gives 3.8 to the close crease and 13.8 to the far one; z =
    // -9.5 gives 0 and 18.3.
    const float close = creaseZ - runningAbs(z);
    record->distanceToCloseCrease = close > 0.0f ? close : 0.0f;
    record->distanceToFarCrease = runningAbs(z) + creaseZ;
    // The safe crease is the one his record names, not the nearest. The side's sign places it on
    // the y axis: with side -1, creaseZ 8.8 and z = 5 it is 13.8 away.
    const float side = float(record->crease == kStump_StrikerEnd ? strikerEnd : -strikerEnd);
    record->distanceToSafeCrease = runningAbs(side * creaseZ - z);

    record->timeToCloseCrease = record->distanceToCloseCrease / record->runSpeed + penalty;
    record->timeToWalkToCloseCrease = record->distanceToCloseCrease / derived.walk_speed + penalty;
    record->timeToFarCrease = record->distanceToFarCrease / record->runSpeed + penalty;
    record->timeToSafeCrease = record->distanceToSafeCrease / record->runSpeed + penalty;
    // Crease to crease, wherever he stands now: 17.6 at speed 8 takes 2.2 seconds.
    record->timeForCompleteRun = 2.0f * creaseZ / record->runSpeed;
}

namespace {

// One batter's four times: one run to the striker's and to the non-striker's
// crease, two runs to each.
struct RunningRunTimes {
    // Zero means this batter's run does not end there, so runningLater lets the other batter's
    // time through.
    float oneToStriker = 0.0f, oneToNonStriker = 0.0f, twoToStriker = 0.0f, twoToNonStriker = 0.0f;
};

// A batter in the striker's crease with a 2.2 second run gets oneToNonStriker 2.2 and twoToStriker
// 4.4; his other two times stay 0.
RunningRunTimes runningRunTimes(const CRunningKnowledge& k)
{
    const bool atStrikerEnd = k.crease == kStump_StrikerEnd;
    // The first run's end and time; the second ends at the other crease a
    // whole run later (so two runs from a crease are run + run).
    bool firstToStriker = false;
    float first = 0.0f;
    switch (k.state) {
    case kRunnerState_AtCrease:
        firstToStriker = !atStrikerEnd;
        first = k.timeForCompleteRun;
        break;
    case kRunnerState_Leaving:
        // While leaving, crease is still the end behind him, so the first run ends at the opposite
        // one.
        firstToStriker = !atStrikerEnd;
        first = k.timeToFarCrease;
        break;
    case kRunnerState_Approaching:
        // While approaching, crease is already the end ahead of him, so the first run ends there.
        firstToStriker = atStrikerEnd;
        first = k.timeToCloseCrease;
        break;
    default: // another value reads as no run under way
        return {};
    }
    RunningRunTimes t;
    const float second = k.timeForCompleteRun + first;
    if (firstToStriker) {
        t.oneToStriker = first;
        t.twoToNonStriker = second;
    } else {
        t.oneToNonStriker = first;
        t.twoToStriker = second;
    }
    return t;
}

float runningLater(float a, float b) { return a > b ? a : b; }

} // namespace

void computeTeamRunningKnowledge(const CRuleDict& rules, CIdPool& running, CTeamRunningKnowledge* record)
{
    const uint8_t strikerId = knowledgeRuleId(rules, "strikerId");
    const uint8_t nonStrikerId = knowledgeRuleId(rules, "nonStrikerId");
    if (strikerId == CRuleDict::kNoId || nonStrikerId == CRuleDict::kNoId)
        return;
    const auto* striker = static_cast<const CRunningKnowledge*>(running.find(strikerId));
    const auto* nonStriker = static_cast<const CRunningKnowledge*>(running.find(nonStrikerId));
    if (!striker || !nonStriker)
        return;
    record->strikerTimeToCompleteOneRun = striker->timeForCompleteRun;
    record->nonStrikerTimeToCompleteOneRun = nonStriker->timeForCompleteRun;

    // Cleared first because the loop writes only for a batter out of his crease; otherwise the
    // previous update's values would remain.
    record->strikerEndOutOfCrease = false;
    record->nonStrikerEndOutOfCrease = false;
    record->timeToSafetyAtStrikerEnd = 0.0f;
    record->timeToSafetyAtNonStrikerEnd = 0.0f;
    // The striker comes first, so if both batters are out and name the same end, the non-striker's
    // time stands.
    for (const CRunningKnowledge* k : {striker, nonStriker}) {
        if (k->state == kRunnerState_AtCrease)
            continue;
        if (k->crease == kStump_StrikerEnd) {
            record->strikerEndOutOfCrease = true;
            record->timeToSafetyAtStrikerEnd = k->timeToSafeCrease;
        } else {
            record->nonStrikerEndOutOfCrease = true;
            record->timeToSafetyAtNonStrikerEnd = k->timeToSafeCrease;
        }
    }

    const RunningRunTimes a = runningRunTimes(*striker);
    const RunningRunTimes b = runningRunTimes(*nonStriker);
    // A run counts as complete when the slower batter is home. If the striker heads for the
    // non-striker's end in 2.2 seconds and the non-striker for the striker's end in 2.5, the
    // one-run times are 2.5 to the striker's crease and 2.2 to the other.
    record->timeForOneRunToStrikerCrease = runningLater(a.oneToStriker, b.oneToStriker);
    record->timeForOneRunToNonStrikerCrease = runningLater(a.oneToNonStriker, b.oneToNonStriker);
    record->timeForTwoRunsToStrikerCrease = runningLater(a.twoToStriker, b.twoToStriker);
    record->timeForTwoRunsToNonStrikerCrease = runningLater(a.twoToNonStriker, b.twoToNonStriker);
    // One batter wanting another run is enough.
    record->runsDesired = striker->wantsMoreRuns || nonStriker->wantsMoreRuns;
}
