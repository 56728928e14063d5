// The 98 player conditions, each from a small change to a quiet field
// (flowchart_world.h), through the population job and the flags process as
// a step runs them.
#include "tests/game/fielding/flowchart_world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fieldingtest::FlowchartWorld;

// Rules hold numbers as doubles, which lets a case store what an id byte cannot. 384 is such a
// number: its low byte is 384 - 256 = 128, the id for nobody, so isThereAStriker must not hold.
// 1.7 as the keeper still means player 1.
void flowchartRule(FlowchartWorld& w, const char* name, double value) { w.rules->set(name, CRuleValue::number(value)); }
// Stores a boolean and not the number 1. The kind matters: hasFieldingSide holds for a number and
// fails for a flag set through here.
void flowchartFlag(FlowchartWorld& w, const char* name) { w.rules->set(name, CRuleValue::boolean(true)); }
// Gives the tested player a valid reflex that starts in the given number of seconds. The returned
// reference lets a case go on to set success, blocked or latePlaneHit on the same attempt.
CInterceptAttempt& flowchartReflex(FlowchartWorld& w, float seconds)
{
    // The record must still be in the pool, so a case about a missing record calls this first and
    // clears the pool afterwards.
    CInterceptAttempt& r = w.interception.find(FlowchartWorld::kMe)->reflex();
    r.valid = 1;
    // Seconds become whole microseconds. Adding 0.5 before the cast, which cuts off the fraction,
    // rounds to the nearest: 0.1 s becomes 100000.
    r.timeUntilStart = Time{int64_t(seconds * 1e6 + 0.5)};
    return r;
}
// The gather counterpart of flowchartReflex, without a start time. Being valid is enough for
// hasAutoGatherResult until the case also marks the attempt blocked or in use.
CInterceptAttempt& flowchartGather(FlowchartWorld& w)
{
    CInterceptAttempt& g = w.interception.find(FlowchartWorld::kMe)->gather();
    g.valid = 1;
    return g;
}
// Crossings at both ends that hit the stumps while the striker's end is +z.
void flowchartOnTarget(FlowchartWorld& w)
{
    // The crossings count only with this flag, whatever the positions say. The \"strikerEnd\" rule
    // is left to the case, and without it neither stump condition holds.
    w.crossings.hasEntries = 1;
    // The stumps stand at z = 10 and z = -10, so this crossing is 0.05 past the striker's. At 0.14
    // to the side and 0.5 high it is a hit; cases move one coordinate to turn it into a miss.
    w.crossings.strikerEndClosestPosition = vec3(0.14f, 0.5f, 10.05f);
    // At 0.7 high this still passes under the bails, while the case at 0.8 goes over them.
    w.crossings.nonStrikerEndClosestPosition = vec3(-0.1f, 0.7f, -10.0f);
}
void flowchartHeldAt(FlowchartWorld& w, float z)
{
    // The holder is player 2, not the tested player 1, so the closeness condition is about the
    // ball and not about who has it.
    w.info.ownerId = 2;
    // The distance is taken to the nearer stumps: z = 12.9 is 2.9 from those at 10, z = -7.1 is
    // 2.9 from those at -10. A distance of exactly 3.0 is already too far.
    w.info.position = vec2(0.0f, z);
}
// Sets up a catch that would count, from which the failing cases each change one thing: a free
// hit, a no ball, a later bounce or another catcher.
void flowchartCaught(FlowchartWorld& w)
{
    w.catches.result = kCatchResult_Caught;
    w.catches.playerId = FlowchartWorld::kMe;
    // The last bounce, at 1 s, comes before the bat met the ball at 2 s, so the ball was caught on
    // the full. Moving the bounce to 3 s puts it after the stroke and the condition must fail.
    w.appeal.lastBallBounceTime = Time{1000000};
    w.batting.connectionTime = Time{2000000};
}

// One row is one condition, one change to the quiet field and the expected answer. A new condition
// needs a row where it holds, or, if it already holds on the quiet field, a row where it fails;
// the coverage check in the first test insists on that.
struct FlowchartCase {
    // Has to match a name in kConditionNames exactly, odd spellings included, because the bit is
    // looked up by it.
    const char* condition;
    // Used in the failure message alone, to tell apart the rows of one condition.
    const char* label;
    // A plain function pointer, which a lambda converts to only if it captures nothing. A row can
    // therefore work on the world it is given and on constants, and shares no state with other
    // rows.
    void (*arrange)(FlowchartWorld& w);
    // Besides being compared, it decides whether the row counts as a case where the bit holds or
    // as one where it fails.
    bool expected;
};

// clang-format off
const FlowchartCase kFlowchartCases[] = {
    {"hasReflexResult", "a valid reflex", [](FlowchartWorld& w) { flowchartReflex(w, 1.0f); }, true},
    {"hasReflexResult", "a blocked reflex", [](FlowchartWorld& w) { flowchartReflex(w, 1.0f).blocked = 1; }, false},
    {"hasReflexResult", "no interception record",
     [](FlowchartWorld& w) { flowchartReflex(w, 1.0f); w.interception.pool->clear(); }, false},
    {"hasSetCatch", "a sprint collect segment",
     [](FlowchartWorld& w) { w.collect.find(1)->initialArcSegments[1].push(CBallPathSegment()); }, true},
    {"hasSetCatch", "a run collect segment only",
     [](FlowchartWorld& w) { w.collect.find(1)->initialArcSegments[0].push(CBallPathSegment()); }, false},
    {"hasAutoGatherResult", "a valid gather", [](FlowchartWorld& w) { flowchartGather(w); }, true},
    {"hasAutoGatherResult", "a gather in use", [](FlowchartWorld& w) { flowchartGather(w).inUse = 1; }, false},
    {"hasAutoGatherResult", "a blocked gather", [](FlowchartWorld& w) { flowchartGather(w).blocked = 1; }, false},
    {"hasAutoGatherResultWithinThreshold", "a gather without a gamer", [](FlowchartWorld& w) { flowchartGather(w); }, true},
    {"hasAutoGatherResultWithinThreshold", "a gamer's gather not close enough",
     [](FlowchartWorld& w) { flowchartGather(w); w.contexts.find(1)->gamer = &w.gamer; }, false},
    {"hasAutoGatherResultWithinThreshold", "a gamer's gather close enough", [](FlowchartWorld& w) {
         // With a gamer in control the valid gather is no longer enough, as the row above shows.
         flowchartGather(w); w.contexts.find(1)->gamer = &w.gamer;
         // Being close enough to start is what brings the condition back for a gamer.
         w.gather.find(1)->bestAttemptResult.closeEnoughToStart = 1; }, true},
    {"hasAutoGatherResultWithinThreshold", "a semi-assisted gamer's gather", [](FlowchartWorld& w) {
         // The semi-assisted flag does the work of closeness here: closeEnoughToStart is not set
         // in this row and the condition still holds.
         flowchartGather(w); w.contexts.find(1)->gamer = &w.gamer; w.contexts.find(1)->gamerSemiAssisted = true; }, true},
    {"hasAutoGatherResultWithinThreshold", "a gamer's gather in use", [](FlowchartWorld& w) {
         // An attempt in use is ruled out first. The next line makes it close enough, so closeness
         // cannot be the reason for the false result.
         flowchartGather(w).inUse = 1; w.contexts.find(1)->gamer = &w.gamer;
         w.gather.find(1)->bestAttemptResult.closeEnoughToStart = 1; }, false},
    {"hasAutoGatherResultWithinThreshold", "no gather knowledge",
     [](FlowchartWorld& w) { flowchartGather(w); w.gather.pool->clear(); }, false},
    {"hasImmediateButUnsuccessfulReflexResult", "0.1 s, unsuccessful", [](FlowchartWorld& w) { flowchartReflex(w, 0.1f); }, true},
    {"hasImmediateButUnsuccessfulReflexResult", "0.1 s, successful",
     [](FlowchartWorld& w) { flowchartReflex(w, 0.1f).success = 1; }, false},
    {"hasImmediateReflexResult", "0.1 s, successful", [](FlowchartWorld& w) { flowchartReflex(w, 0.1f).success = 1; }, true},
    {"hasImmediateReflexResult", "0.1 s, unsuccessful", [](FlowchartWorld& w) { flowchartReflex(w, 0.1f); }, false},
    {"hasImmediateReflexResult", "0.2 s, successful", [](FlowchartWorld& w) { flowchartReflex(w, 0.2f).success = 1; }, false},
    {"stayInCurrent", "in the set", [](FlowchartWorld& w) { w.stayInCurrent.insert(1); }, true},
    {"preferCurrent", "in the set", [](FlowchartWorld& w) { w.preferCurrent.insert(1); }, true},
    {"justSwitched", "no gamer", [](FlowchartWorld&) {}, false},
    {"justSwitched", "a gamer who has not switched",
     [](FlowchartWorld& w) { w.contexts.find(1)->gamer = &w.gamer; }, false},
    {"justSwitched", "a gamer who switched to him", [](FlowchartWorld& w) {
         // Having a gamer does not make a switch, as the row above shows. Here he takes control of
         // player 1, and the condition needs both steps.
         w.contexts.find(1)->gamer = &w.gamer; w.gamer.controlObject(1, Time{0}, false); }, true},
    {"obeySwitchingGracePeriod", "in the set", [](FlowchartWorld& w) { w.obeyGracePeriod.insert(1); }, true},
    {"gracePeriodActive", "the context's flag", [](FlowchartWorld& w) { w.contexts.find(1)->gracePeriodActive = true; }, true},
    {"gamerSemiAssisted", "the context's flag", [](FlowchartWorld& w) { w.contexts.find(1)->gamerSemiAssisted = true; }, true},
    {"hasImmediateButLateReflexResult", "0.1 s, late",
     [](FlowchartWorld& w) { flowchartReflex(w, 0.1f).latePlaneHit = 1; }, false},
    {"hasImmediateButLateReflexResult", "0.05 s, late",
     [](FlowchartWorld& w) { flowchartReflex(w, 0.05f).latePlaneHit = 1; }, true},
    {"hasImmediateReflexResult", "0.05 s, late and successful",
     [](FlowchartWorld& w) { CInterceptAttempt& r = flowchartReflex(w, 0.05f); r.latePlaneHit = r.success = 1; }, true},
    {"reflexIsDive", "a dive plane", [](FlowchartWorld& w) { flowchartReflex(w, 2.0f).isDivePlane = 1; }, true},
    {"reflexIsDive", "a blocked dive", [](FlowchartWorld& w) {
         // The reference allows two flags on one attempt. Blocked outweighs the dive plane, so a
         // reflex that cannot be used is not reported as a dive.
         CInterceptAttempt& r = flowchartReflex(w, 2.0f); r.isDivePlane = r.blocked = 1; }, false},
    {"canNotInterceptInBounds", "late at every node",
     [](FlowchartWorld& w) { w.waits.find(1)->bestWaitIndex = 2; w.waits.find(1)->bestWaitTime = -0.5f; }, true},
    {"canNotInterceptInBounds", "exactly in time",
     [](FlowchartWorld& w) { w.waits.find(1)->bestWaitIndex = 2; w.waits.find(1)->bestWaitTime = 0.0f; }, false},
    {"canNotInterceptInBounds", "no wait node", [](FlowchartWorld& w) { w.waits.find(1)->bestWaitTime = -0.5f; }, false},
    {"isThereAStriker", "a striker", [](FlowchartWorld& w) { flowchartRule(w, "strikerId", 7); }, true},
    {"isThereAStriker", "a negative striker id", [](FlowchartWorld& w) { flowchartRule(w, "strikerId", -1); }, false},
    {"isThereAStriker", "a striker id whose low byte is none", [](FlowchartWorld& w) { flowchartRule(w, "strikerId", 384); }, false},
    {"netBattingActive", "the rule", [](FlowchartWorld& w) { flowchartFlag(w, "netBattingActive"); }, true},
    {"hasBall", "he holds it", [](FlowchartWorld& w) { w.info.ownerId = 1; }, true},
    {"ballAvailable", "loose with a striker", [](FlowchartWorld& w) { flowchartRule(w, "strikerId", 7); }, true},
    {"ballAvailable", "loose without a striker", [](FlowchartWorld&) {}, false},
    {"ballAvailable", "held", [](FlowchartWorld& w) { flowchartRule(w, "strikerId", 7); w.info.ownerId = 4; }, false},
    {"willGetHit", "the record's flag", [](FlowchartWorld& w) { w.willGetHit.find(1)->willGetHit = true; }, true},
    {"willGetHit", "no record", [](FlowchartWorld& w) { w.willGetHit.pool->clear(); }, false},
    {"ballSpeedLow", "just below", [](FlowchartWorld& w) { w.info.groundVelocity = vec2(0.0f, 1.99f); }, true},
    {"ballSpeedLow", "exactly at", [](FlowchartWorld& w) { w.info.groundVelocity = vec2(0.0f, 2.0f); }, false},
    {"ballSpeedLow", "a stationary ball", [](FlowchartWorld& w) { w.info.groundVelocity = vec2(0.0f, 0.0f); }, true},
    {"ballMovingAway", "rolling from him", [](FlowchartWorld& w) { w.info.groundVelocity = vec2(0.5f, -5.0f); }, true},
    {"ballMovingAway", "square to him", [](FlowchartWorld& w) { w.info.groundVelocity = vec2(5.0f, 0.0f); }, false},
    {"ballMovingAway", "a stationary ball", [](FlowchartWorld& w) { w.info.groundVelocity = vec2(0.0f, 0.0f); }, false},
    {"ballMovingAway", "no position record",
     [](FlowchartWorld& w) { w.info.groundVelocity = vec2(0.0f, -5.0f); w.positions.pool->clear(); }, false},
    {"ballSpeedFast", "exactly at", [](FlowchartWorld& w) { w.info.groundVelocity = vec2(0.0f, 20.0f); }, true},
    {"ballSpeedFast", "just below", [](FlowchartWorld& w) { w.info.groundVelocity = vec2(0.0f, 19.99f); }, false},
    {"ballIsInBounds", "on the rope", [](FlowchartWorld& w) { w.info.position = vec2(0.0f, 65.0f); }, true},
    {"ballIsInBounds", "beyond the rope", [](FlowchartWorld& w) { w.info.position = vec2(0.0f, 66.0f); }, false},
    {"ballIsInFence", "beyond the rope", [](FlowchartWorld& w) { w.info.position = vec2(0.0f, 66.0f); }, true},
    {"ballIsInFence", "beyond the fence", [](FlowchartWorld& w) { w.info.position = vec2(0.0f, 76.0f); }, false},
    {"hasBounced", "bounced", [](FlowchartWorld& w) { w.info.hasBounced = 1; }, true},
    {"noBallTarget", "a target", [](FlowchartWorld& w) { w.info.targetId = 5; }, false},
    {"isBallTarget", "his", [](FlowchartWorld& w) { w.info.targetId = 1; }, true},
    {"isNotBallTarget", "his", [](FlowchartWorld& w) { w.info.targetId = 1; }, false},
    {"ballOnPathToTarget", "a node on the way",
     [](FlowchartWorld& w) { w.path.count = 2; w.path.nodes[1].flags = ballPathBit(kBallPathNode_OnPathToStumps); }, true},
    {"isBatter", "the non-striker", [](FlowchartWorld& w) { flowchartRule(w, "nonStrikerId", 1); }, true},
    {"isSlip", "first slip", [](FlowchartWorld& w) { w.places.find(1)->position = FP_Slip1; }, true},
    {"isSlip", "fly slip", [](FlowchartWorld& w) { w.places.find(1)->position = FP_FlySlip; }, true},
    {"isSlip", "third man", [](FlowchartWorld& w) { w.places.find(1)->position = FP_ThirdMan; }, false},
    {"isSlip", "no fielding position record",
     [](FlowchartWorld& w) { w.places.find(1)->position = FP_Slip1; w.places.pool->clear(); }, false},
    {"isSilly", "silly point", [](FlowchartWorld& w) { w.places.find(1)->position = FP_SillyPoint; }, true},
    {"isSilly", "silly mid on", [](FlowchartWorld& w) { w.places.find(1)->position = FP_SillyMidOn; }, true},
    {"isBowler", "the rule", [](FlowchartWorld& w) { flowchartRule(w, "bowlerId", 1); }, true},
    {"isInjuredFielder", "the rule", [](FlowchartWorld& w) { flowchartRule(w, "injuredFielderId", 1); }, true},
    {"isKeeper", "the rule", [](FlowchartWorld& w) { flowchartRule(w, "keeperId", 1.7); }, true},
    {"bowlerHasBall", "neither bowler nor owner", [](FlowchartWorld&) {}, true},
    {"bowlerHasBall", "the bowler's", [](FlowchartWorld& w) { flowchartRule(w, "bowlerId", 2); w.info.ownerId = 2; }, true},
    {"bowlerHasBall", "a loose ball and a bowler", [](FlowchartWorld& w) { flowchartRule(w, "bowlerId", 2); }, false},
    {"gamerAutoReturn", "held 3.1 s", [](FlowchartWorld& w) {
         // The field's clock reads 10 s, so a change at 6.9 s means he has held the ball for 3.1
         // s. The 1 beside the time marks it as present; the row without a change time must not
         // hold.
         w.info.ownerId = 1; w.info.ownerIdChangeTime = {Time{6900000}, 1}; }, true},
    {"gamerAutoReturn", "held 3.0 s", [](FlowchartWorld& w) {
         // 10 s less 7 s is exactly 3.0 s, which does not reach the return: the time held has to
         // be greater than the limit, not equal to it.
         w.info.ownerId = 1; w.info.ownerIdChangeTime = {Time{7000000}, 1}; }, false},
    {"gamerAutoReturn", "no change time", [](FlowchartWorld& w) { w.info.ownerId = 1; }, false},
    {"gamerAutoReturn", "a threshold that is no number", [](FlowchartWorld& w) {
         // He has held the ball for the full 10 s, so a usual threshold would be passed. A
         // comparison with NaN is false, and the condition has to come out false with it.
         w.info.ownerId = 1; w.info.ownerIdChangeTime = {Time{0}, 1}; w.config.gamerAutoReturnTime = __builtin_nanf(""); }, false},
    {"hasGatherInput", "an input 0.5 s ago", [](FlowchartWorld& w) { w.inputTimes.find(1)->time = Time{9500000}; }, true},
    {"hasGatherInput", "an input 0.6 s ago", [](FlowchartWorld& w) { w.inputTimes.find(1)->time = Time{9400000}; }, false},
    {"hasGatherInput", "no input record",
     [](FlowchartWorld& w) { w.inputTimes.find(1)->time = Time{9900000}; w.inputTimes.pool->clear(); }, false},
    {"runUpStarted", "phase 4", [](FlowchartWorld& w) { w.bowling.bowlingPhase = 4; }, true},
    {"jumpStarted", "phase 5", [](FlowchartWorld& w) { w.bowling.bowlingPhase = 5; }, false},
    {"jumpStarted", "phase 6", [](FlowchartWorld& w) { w.bowling.bowlingPhase = 6; }, true},
    {"footPlanted", "planted", [](FlowchartWorld& w) { w.bowling.footPlanted = 1; }, true},
    {"isStriker", "the rule", [](FlowchartWorld& w) { flowchartRule(w, "strikerId", 1); }, true},
    {"isNonStriker", "the rule", [](FlowchartWorld& w) { flowchartRule(w, "nonStrikerId", 1); }, true},
    {"isOut", "the rule", [](FlowchartWorld& w) { flowchartRule(w, "outId", 1); }, true},
    {"strikerStumpsHit", "hit", [](FlowchartWorld& w) { w.stumpsHit.setStumpsHit(kStump_StrikerEnd); }, true},
    {"strikerStumpsHit", "the other end hit", [](FlowchartWorld& w) { w.stumpsHit.setStumpsHit(kStump_NonStrikerEnd); }, false},
    {"isAnOut", "an out id", [](FlowchartWorld& w) { flowchartRule(w, "outId", 7); }, true},
    {"isAnOut", "a run out without an out id", [](FlowchartWorld& w) { flowchartRule(w, "outType", 5); }, false},
    {"isAnObviuosOut", "caught", [](FlowchartWorld& w) { flowchartRule(w, "outId", 7); flowchartRule(w, "outType", 3); }, true},
    {"isAnObviuosOut", "run out", [](FlowchartWorld& w) { flowchartRule(w, "outId", 7); flowchartRule(w, "outType", 5); }, false},
    {"isAnObviuosOut", "bowled without an out id", [](FlowchartWorld& w) { flowchartRule(w, "outType", 2); }, false},
    {"isBowledOut", "bowled alone", [](FlowchartWorld& w) { flowchartRule(w, "outType", 2); }, true},
    {"isPrimaryFielder", "selected", [](FlowchartWorld& w) { w.selection.primaryFielder = 1; }, true},
    {"isBackupFielder", "backing up", [](FlowchartWorld& w) { w.selection.backupFielder = 1; }, true},
    {"isBackupFielder", "supporting", [](FlowchartWorld& w) {
         // The support flag moves him from one condition to the other. The next row arranges the
         // same records and expects isSupportFielder to hold, so the two exclude each other.
         w.selection.backupFielder = 1; w.selection.backupShouldSupport = true; }, false},
    {"isSupportFielder", "supporting", [](FlowchartWorld& w) {
         // He is still stored as the backup fielder; support is read from the flag beside the id
         // and not from a field of its own.
         w.selection.backupFielder = 1; w.selection.backupShouldSupport = true; }, true},
    {"hitByStriker", "the striker's disposal", [](FlowchartWorld& w) { flowchartRule(w, "strikerId", 7); w.info.disposedById = 7; }, true},
    {"hitByStriker", "nobody's disposal and no striker", [](FlowchartWorld&) {}, false},
    {"wasBowled", "the bowler's bowl", [](FlowchartWorld& w) {
         // Two facts are needed together: the ball was last disposed of by the bowler, and the
         // disposal was of type 3.
         flowchartRule(w, "bowlerId", 2); w.info.disposedById = 2; w.info.disposalType = 3; }, true},
    {"wasBowled", "the bowler's hit", [](FlowchartWorld& w) {
         // Same bowler and same disposer as in the row above, with type 4 in place of 3, so the
         // type alone makes the difference.
         flowchartRule(w, "bowlerId", 2); w.info.disposedById = 2; w.info.disposalType = 4; }, false},
    {"isStumpGuard", "at the non-striker's end", [](FlowchartWorld& w) { w.selection.nonStrikerEndStumpGuard = 1; }, true},
    {"isStumpBackup", "at the striker's end", [](FlowchartWorld& w) { w.selection.strikerEndStumpBackup = 1; }, true},
    {"isCoinTossCaller", "the rule", [](FlowchartWorld& w) { flowchartRule(w, "captainWithCallId", 1); }, true},
    {"battersAreSafe", "both at their creases", [](FlowchartWorld& w) { w.runners.strikerState = kRunnerState_AtCrease; }, true},
    {"battersAreSafe", "one leaving", [](FlowchartWorld&) {}, false},
    {"ballWillHitTargetStump", "aimed at the striker's", [](FlowchartWorld& w) {
         // The target has a stump and a present flag, both given here. With \"strikerEnd\" at 1
         // the striker's stumps are those at +z, where the prepared crossing lies.
         flowchartOnTarget(w); flowchartRule(w, "strikerEnd", 1); w.info.stumpTarget = {kStump_StrikerEnd, 1}; }, true},
    {"ballWillHitTargetStump", "aimed at the non-striker's, the ends swapped", [](FlowchartWorld& w) {
         // With the ends swapped the non-striker's stumps are at +z, so his crossing has to move
         // from z = -10 to z = 10 to be a hit. Left at -10 it misses, which the \"ends swapped\"
         // row of ballWillHitNonStrikerStumps relies on.
         flowchartOnTarget(w); w.crossings.nonStrikerEndClosestPosition.z = 10.0f;
         // -1 is the other side for the striker's end. 0 and an absent rule name no side, and the
         // stump conditions fail for both.
         flowchartRule(w, "strikerEnd", -1); w.info.stumpTarget = {kStump_NonStrikerEnd, 1}; }, true},
    {"ballWillHitTargetStump", "no target", [](FlowchartWorld& w) { flowchartOnTarget(w); flowchartRule(w, "strikerEnd", 1); }, false},
    {"ballWillHitTargetStump", "\"strikerEnd\" absent", [](FlowchartWorld& w) {
         // The ball is on line and the target is set, but nothing says at which z the striker's
         // stumps stand, so no hit may be claimed.
         flowchartOnTarget(w); w.info.stumpTarget = {kStump_StrikerEnd, 1}; }, false},
    {"runnerDecisionMade", "made", [](FlowchartWorld& w) { w.intention.decisionMade = true; }, true},
    {"ballWillHitStrikerStumps", "on target", [](FlowchartWorld& w) { flowchartOnTarget(w); flowchartRule(w, "strikerEnd", 1); }, true},
    {"ballWillHitStrikerStumps", "\"strikerEnd\" 0", [](FlowchartWorld& w) { flowchartOnTarget(w); flowchartRule(w, "strikerEnd", 0); }, false},
    {"ballWillHitStrikerStumps", "\"strikerEnd\" absent", [](FlowchartWorld& w) { flowchartOnTarget(w); }, false},
    {"ballWillHitStrikerStumps", "no entries", [](FlowchartWorld& w) {
         // The positions stay filled in with the flag cleared, which shows that the flag is read
         // and not guessed from the positions.
         flowchartOnTarget(w); w.crossings.hasEntries = 0; flowchartRule(w, "strikerEnd", 1); }, false},
    {"ballWillHitStrikerStumps", "wide of the stumps", [](FlowchartWorld& w) {
         // 0.3 to the side in place of 0.14; the height and the end are still those of a hit.
         flowchartOnTarget(w); w.crossings.strikerEndClosestPosition.x = 0.3f; flowchartRule(w, "strikerEnd", 1); }, false},
    {"ballWillHitStrikerStumps", "over the bails", [](FlowchartWorld& w) {
         // 0.8 high in place of 0.5, with the sideways offset left as it was, so the height alone
         // makes it a miss.
         flowchartOnTarget(w); w.crossings.strikerEndClosestPosition.y = 0.8f; flowchartRule(w, "strikerEnd", 1); }, false},
    {"ballWillHitNonStrikerStumps", "on target", [](FlowchartWorld& w) { flowchartOnTarget(w); flowchartRule(w, "strikerEnd", 1); }, true},
    {"ballWillHitNonStrikerStumps", "\"strikerEnd\" 0", [](FlowchartWorld& w) { flowchartOnTarget(w); flowchartRule(w, "strikerEnd", 0); }, false},
    {"ballWillHitNonStrikerStumps", "the ends swapped", [](FlowchartWorld& w) { flowchartOnTarget(w); flowchartRule(w, "strikerEnd", -1); }, false},
    {"appealMade", "made", [](FlowchartWorld& w) { w.appeal.appealMade = true; }, true},
    {"shouldAppeal", "the rule", [](FlowchartWorld& w) { flowchartFlag(w, "shouldAppeal"); }, true},
    {"appealSignalOut", "out", [](FlowchartWorld& w) { w.appeal.signalGiven = 4; }, true},
    {"appealSignalNotOut", "not out", [](FlowchartWorld& w) { w.appeal.signalGiven = 5; }, true},
    {"newBallTaken", "the rule", [](FlowchartWorld& w) { flowchartFlag(w, "newBallTaken"); }, true},
    {"withinCloseInfield", "near the stumps", [](FlowchartWorld& w) { w.positions.find(1)->position = vec2(0.0f, -20.0f); }, true},
    {"umpireSignalOut", "out", [](FlowchartWorld& w) { flowchartRule(w, "umpireSignal", 4); }, true},
    {"umpireSignalNotOut", "not out", [](FlowchartWorld& w) { flowchartRule(w, "umpireSignal", 5); }, true},
    {"umpireSignalRevoke", "revoke not out", [](FlowchartWorld& w) { flowchartRule(w, "umpireSignal", 12); }, true},
    {"umpireSignalRevoke", "revoke out", [](FlowchartWorld& w) { flowchartRule(w, "umpireSignal", 13); }, true},
    {"umpireSignalRevoke", "out", [](FlowchartWorld& w) { flowchartRule(w, "umpireSignal", 4); }, false},
    {"catchingBall", "someone collects", [](FlowchartWorld& w) { w.catches.result = 1; w.catches.playerId = 5; }, true},
    {"isCatchingBall", "he collects", [](FlowchartWorld& w) { w.catches.result = 1; w.catches.playerId = 1; }, true},
    {"isCatchingBall", "someone else collects", [](FlowchartWorld& w) { w.catches.result = 1; w.catches.playerId = 5; }, false},
    {"caughtBall", "caught and disposed", [](FlowchartWorld& w) { w.catches.result = 3; w.catches.playerId = 5; }, true},
    {"iCaughtBall", "he caught it", [](FlowchartWorld& w) { w.catches.result = 2; w.catches.playerId = 1; }, true},
    {"droppedCatch", "dropped", [](FlowchartWorld& w) { w.catches.result = 4; w.catches.playerId = 5; }, true},
    {"iDroppedCatch", "he dropped it", [](FlowchartWorld& w) { w.catches.result = 4; w.catches.playerId = 1; }, true},
    {"canEncourage", "in the set", [](FlowchartWorld& w) { w.sets[0].insert(1); }, false},
    {"canCelebrate", "in the set", [](FlowchartWorld& w) { w.sets[1].insert(1); }, false},
    {"canDisappoint", "in the set", [](FlowchartWorld& w) { w.sets[3].insert(1); }, false},
    {"canAppeal", "in the set", [](FlowchartWorld& w) { w.sets[4].insert(1); }, false},
    {"hasReset", "in the set", [](FlowchartWorld& w) { w.sets[5].insert(1); }, true},
    {"shouldEncourage", "another's good return", [](FlowchartWorld& w) { w.encourage.goodReturnId = 5; }, true},
    {"shouldEncourage", "his own good return", [](FlowchartWorld& w) { w.encourage.goodReturnId = 1; }, false},
    {"shouldEncourage", "another's dot ball", [](FlowchartWorld& w) { w.encourage.dotBallId = 5; }, true},
    {"ballIsDead", "the rule", [](FlowchartWorld& w) { flowchartFlag(w, "ballIsDead"); }, true},
    {"forceIdleDebug", "the rule", [](FlowchartWorld& w) { flowchartFlag(w, "forceIdleDebug"); }, true},
    {"hasThrowTarget", "the rule", [](FlowchartWorld& w) { flowchartRule(w, "throwToId", 5); }, true},
    {"isThrowTarget", "the rule", [](FlowchartWorld& w) { flowchartRule(w, "throwToId", 1); }, true},
    {"isThrowTargetReady", "the rule", [](FlowchartWorld& w) { flowchartFlag(w, "throwTargetReady"); }, true},
    {"isAggressiveShot", "0.3", [](FlowchartWorld& w) { w.batting.aggression = 0.3f; }, true},
    {"isAggressiveShot", "exactly 0.25", [](FlowchartWorld& w) { w.batting.aggression = 0.25f; }, false},
    {"canFlinch", "in the set", [](FlowchartWorld& w) { w.sets[2].insert(1); }, false},
    {"wasThrownInCelebration", "a celebration", [](FlowchartWorld& w) { w.info.disposalType = 7; }, true},
    {"hasFieldingSide", "a number", [](FlowchartWorld& w) { flowchartRule(w, "fieldingSide", 3); }, true},
    {"hasFieldingSide", "a boolean", [](FlowchartWorld& w) { flowchartFlag(w, "fieldingSide"); }, false},
    {"possibleRunout", "run out", [](FlowchartWorld& w) { flowchartRule(w, "outId", 7); flowchartRule(w, "outType", 5); }, true},
    {"possibleRunout", "stumped", [](FlowchartWorld& w) { flowchartRule(w, "outId", 7); flowchartRule(w, "outType", 4); }, true},
    {"possibleRunout", "run out without an out id", [](FlowchartWorld& w) { flowchartRule(w, "outType", 5); }, false},
    {"possibleCaughtOut", "caught on the full", [](FlowchartWorld& w) { flowchartCaught(w); }, true},
    {"possibleCaughtOut", "a free hit", [](FlowchartWorld& w) { flowchartCaught(w); w.bowling.freeHitActive = 1; }, false},
    {"possibleCaughtOut", "a no ball", [](FlowchartWorld& w) { flowchartCaught(w); w.bowling.noBallBowled = 1; }, false},
    {"possibleCaughtOut", "after the bounce", [](FlowchartWorld& w) { flowchartCaught(w); w.appeal.lastBallBounceTime = Time{3000000}; }, false},
    {"possibleCaughtOut", "another's catch", [](FlowchartWorld& w) { flowchartCaught(w); w.catches.playerId = 5; }, false},
    {"isBallHeldCloseToStumps", "held 2.9 from the +z stumps", [](FlowchartWorld& w) { flowchartHeldAt(w, 12.9f); }, true},
    {"isBallHeldCloseToStumps", "held 2.9 from the -z stumps", [](FlowchartWorld& w) { flowchartHeldAt(w, -7.1f); }, true},
    {"isBallHeldCloseToStumps", "held 3.0 from the stumps", [](FlowchartWorld& w) { flowchartHeldAt(w, 13.0f); }, false},
    {"isBallHeldCloseToStumps", "loose 2.9 from the stumps", [](FlowchartWorld& w) {
         // The owner is taken away after flowchartHeldAt has set him, since the helper would
         // overwrite it otherwise. The ball lies where the first row has it, 2.9 from the stumps,
         // but 128 means nobody holds it.
         flowchartHeldAt(w, 12.9f); w.info.ownerId = 128; }, false},
    {"runningDecisionMade", "made", [](FlowchartWorld& w) { w.intention.decisionMade = true; }, true},
    {"slowEnoughToReflexStrafe", "0.7 m/s", [](FlowchartWorld& w) { w.velocities.find(1)->velocity = vec2(0.0f, 0.7f); }, true},
    {"slowEnoughToReflexStrafe", "0.8 m/s", [](FlowchartWorld& w) { w.velocities.find(1)->velocity = vec2(0.0f, 0.8f); }, false},
    {"slowEnoughToReflexStrafe", "no velocity record", [](FlowchartWorld& w) {
         // The speed is set to zero before the record goes. A standing player would pass the
         // limit, so a missing record must not be treated as one who stands still.
         w.velocities.find(1)->velocity = vec2(0.0f, 0.0f); w.velocities.pool->clear(); }, false},
    {"canBowlerCatch", "the record's flag", [](FlowchartWorld& w) { w.willGetHit.find(1)->canBowlerCatch = true; }, true},
};
// clang-format on

// What holds on the quiet field: he is none of the set members, the ball
// is nobody's target, inside the rope, and both bowler and owner are none.
const char* const kFlowchartBaseline[] = {"ballIsInBounds", "ballIsInFence", "noBallTarget", "isNotBallTarget",
                                          "bowlerHasBall",  "canEncourage",  "canCelebrate", "canDisappoint",
                                          "canAppeal",      "canFlinch"};

// Runs the table first, then the untouched field, and ties the two together. Checking a row's
// expected bit alone would miss a condition that is stuck at one value; the tallies catch that.
TEST(PlayerFlowchart, EveryConditionFromItsRecords)
{
    // One entry per bit in both lists, filled as the rows run and read after the quiet field.
    std::vector<bool> seenTrue(CPlayerFlowchart::kConditionCount), seenFalse(CPlayerFlowchart::kConditionCount);
    for (const FlowchartCase& c : kFlowchartCases) {
        const int32_t bit = CPlayerFlowchart::conditionBit(c.condition);
        // ASSERT and not EXPECT: an unknown name gives -1, which would become a huge index into
        // the tallies below.
        ASSERT_GE(bit, 0) << c.condition;
        // A new world for each row, so what one arrangement inserts or clears cannot reach the
        // next.
        FlowchartWorld w;
        // The arrangement has to come before populate(), which reads the records and writes the
        // masks.
        c.arrange(w);
        w.populate();
        // Compares one bit, that of the row's condition. Other bits may change with it: a case
        // that sets outId to get isAnOut can alter further conditions without failing here.
        EXPECT_EQ(w.masks.find(FlowchartWorld::kMe)->test(bit), c.expected) << c.condition << ": " << c.label;
        (c.expected ? seenTrue : seenFalse)[size_t(bit)] = true;
    }
    // The quiet field holds exactly the baseline's conditions; every other
    // condition holds in some case and every baseline one fails in some, so
    // each bit is tied to its own rule.
    FlowchartWorld quiet;
    // The same two steps with nothing arranged, which gives the mask that the rows start from.
    quiet.populate();
    CFlowchartMask expected;
    for (const char* name : kFlowchartBaseline)
        expected.set(CPlayerFlowchart::conditionBit(name), true);
    // A condition already true on the quiet field needs a row where it fails, the others a row
    // where they hold. For example ballIsInBounds is covered by the ball at 66 beyond the rope,
    // hasBall by the row where he owns it.
    for (int32_t bit = 0; bit < CPlayerFlowchart::kConditionCount; ++bit)
        EXPECT_TRUE(expected.test(bit) ? seenFalse[size_t(bit)] : seenTrue[size_t(bit)])
            << CPlayerFlowchart::kConditionNames[bit] << (expected.test(bit) ? " never fails" : " never holds")
            << " in the table";
    const CFlowchartMask& mine = *quiet.masks.find(FlowchartWorld::kMe);
    // Goes through the whole mask of 128 bits, not just the 98 conditions, so a stray bit at the
    // top would show. The name is looked up below 98 alone because the table ends there.
    for (int32_t bit = 0; bit < 128; ++bit)
        EXPECT_EQ(mine.test(bit), expected.test(bit))
            << "quiet field, bit " << bit << (bit < 98 ? CPlayerFlowchart::kConditionNames[bit] : "");
}

// The job rebuilds the masks of both sides' players, leaves masks of ids on
// no list alone and skips a listed player without a mask; the process only
// adds bits.
TEST(PlayerFlowchart, TheJobRebuildsListedMasksAndTheProcessAdds)
{
    // The world starts with three masks: the tested player, another listed player and one on no
    // list.
    FlowchartWorld w;
    // Word 3 holds bits 96 to 127. Filling it beforehand shows whether the job starts from an
    // empty mask or adds to the old one.
    w.masks.find(FlowchartWorld::kMe)->bits[3] = 0xffffffffu;
    // Word 2 holds bits 64 to 95. Here some conditions do hold on the quiet field, so it cannot
    // simply be expected to end at 0.
    w.masks.find(FlowchartWorld::kOther)->bits[2] = 0xffffffffu;
    // This comes out of the population job, while stayInCurrent on the next line comes from the
    // flags process. Together they show that both stages reached the second player.
    w.info.targetId = FlowchartWorld::kOther;
    w.stayInCurrent.insert(FlowchartWorld::kOther);
    w.populate();
    // Still the three it began with, although a listed player has no mask: he is passed over and
    // not given one.
    EXPECT_EQ(w.masks.pool->count, 3) << "nobody was inserted";
    // The value the world put there must come through untouched, as this id is on neither side's
    // list.
    EXPECT_EQ(w.masks.find(FlowchartWorld::kUnlisted)->bits[1], 0xabcdu);
    EXPECT_EQ(w.masks.find(FlowchartWorld::kMe)->bits[3], 0u) << "bits 98 to 127 stay clear";
    const CFlowchartMask& other = *w.masks.find(FlowchartWorld::kOther);
    EXPECT_TRUE(other.test(CPlayerFlowchart::conditionBit("isBallTarget")));
    EXPECT_TRUE(other.test(CPlayerFlowchart::conditionBit("stayInCurrent")));
    // The five set conditions that hold on the quiet field lie in this word. Bit numbers count
    // from the start of the mask, so 64 is taken off to get the place within the word. Whatever is
    // left after masking them out would be a remnant of the 0xffffffff written before.
    EXPECT_EQ(other.bits[2] & ~((1u << (CPlayerFlowchart::conditionBit("canFlinch") - 64)) |
                                (1u << (CPlayerFlowchart::conditionBit("canAppeal") - 64)) |
                                (1u << (CPlayerFlowchart::conditionBit("canDisappoint") - 64)) |
                                (1u << (CPlayerFlowchart::conditionBit("canCelebrate") - 64)) |
                                (1u << (CPlayerFlowchart::conditionBit("canEncourage") - 64))),
              0u)
        << "the job cleared the third word";

    // The process again, without the job: the bits of both runs stay.
    w.stayInCurrent.clear();
    // The sets are exchanged between the runs: he leaves stayInCurrent and joins preferCurrent, so
    // each of the two conditions can be traced to one run.
    w.preferCurrent.insert(FlowchartWorld::kOther);
    // Filled by position, so the order has to follow the members of Inputs. The three sets go in
    // by address, and the process sees the changes just made to them.
    const CPopulateFlowchartFlagsProcess::Inputs in{w.masks.pool,    w.gather.pool,   w.interception.pool,
                                                    w.collect.pool,  w.waits.pool,    w.contexts.pool,
                                                    &w.stayInCurrent, &w.preferCurrent, &w.obeyGracePeriod};
    // Holds the second player alone, so this run does not touch the tested player's mask.
    CIdList players;
    players.insertSorted(FlowchartWorld::kOther, w.ids);
    CPopulateFlowchartFlagsProcess::populate(in, players);
    // His id is no longer in the set, yet the bit remains: the process sets bits and does not
    // clear them. Dropping old bits is the job's part, which is why a step runs the job first.
    EXPECT_TRUE(w.masks.find(FlowchartWorld::kOther)->test(CPlayerFlowchart::conditionBit("stayInCurrent")));
    // The new bit arrives beside the old one, which shows that this second run did take effect.
    EXPECT_TRUE(w.masks.find(FlowchartWorld::kOther)->test(CPlayerFlowchart::conditionBit("preferCurrent")));
}

TEST(PlayerFlowchart, NamesAreTheScriptsNames)
{
    // The spelling is part of the interface to the scripts, and correcting it in the table would
    // break their lookups. The bit counts from 0 here; the map given to scripts has 48 for the
    // same name.
    EXPECT_EQ(CPlayerFlowchart::conditionBit("isAnObviuosOut"), 47);
    // An unknown name gives -1, which callers have to check before using the result as a bit.
    EXPECT_EQ(CPlayerFlowchart::conditionBit("isAnObviousOut"), -1);
    // The last of the 98 conditions, so a condition added or removed before it moves this number.
    EXPECT_EQ(CPlayerFlowchart::conditionBit("canBowlerCatch"), 97);
    // A lookup returns one bit. If a name stood at two places, at least one of them would get the
    // other's number back and fail.
    for (int32_t bit = 0; bit < CPlayerFlowchart::kConditionCount; ++bit)
        EXPECT_EQ(CPlayerFlowchart::conditionBit(CPlayerFlowchart::kConditionNames[bit]), bit) << "a name twice";
}

} // namespace
