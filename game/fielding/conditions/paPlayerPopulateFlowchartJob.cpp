/*
 * Computes the conditions of the players in both side lists from the step's shared records and
 * pools. populateShape tests buffer counts and sizes and populateContents the pool headers and
 * lists, so that the kernel can cast its inputs without further tests. The kernel copies the mask
 * pool to the output, builds PopulateFacts once with the conditions common to all players, then
 * has populatePlayer add the personal ones and overwrites each listed player's mask. Whole masks
 * are replaced, so bits 0 to 14 come out clear and must be added after this job. Bit numbers are
 * positions in CPlayerFlowchart::kConditionNames.
 */
#include "game/fielding/conditions/paPlayerPopulateFlowchartJob.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/ball/CBallStumpKnowledge.h"
#include "game/fielding/batting/CPlayerFieldingPosition.h"
#include "game/fielding/conditions/CPlayerFlowchart.h"
#include "game/fielding/knowledge/CFielderSelectionKnowledge.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/fielding/roles/CFieldingEventRecords.h"
#include "game/fielding/roles/CPlayerBackupKnowledge.h"
#include "game/metagame/clubs/FieldingPosition.h"
#include "game/physics/flight/CBallConfig.h"
#include "game/physics/scene/CPhysicsSceneParams.h"
#include "game/players/delivery/CBattingEntity.h"
#include "game/players/delivery/CBowlingEntity.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/players/running/CRunnersEntity.h"
#include "game/players/running/CRunnersIntention.h"
#include "game/players/running/CStumpsEntity.h"
#include "game/rules/format/CRuleDict.h"
#include "game/rules/scorecard/CDismissal.h"
#include "game/rules/umpiring/CAppealEntity.h"
#include "game/rules/umpiring/CUmpire.h"
#include "game/sim/ids/CSide.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <cmath>
#include <cstring>

namespace {

// ORDER: the job's inputs (paPlayerPopulateFlowchartJob.h).
enum PopulateInput : int32_t {
    kPopulateClock,
    kPopulateConfig,
    kPopulateBallConfig,
    kPopulateBoundary,
    kPopulateSides,
    kPopulateBallInfo,
    kPopulateStumpKnowledge,
    kPopulateRules,
    kPopulateRunners,
    kPopulateStumpsHit,
    kPopulateEncourage,
    kPopulateIntention,
    kPopulatePositions,
    kPopulateVelocities,
    kPopulateFieldingPositions,
    kPopulateInputTimes,
    kPopulateSets, // six sets from here
    // The sets take inputs 16 to 21, which puts this pool at 22 and, with the two unread pairs at
    // 27 and 28, the masks at 31.
    kPopulateWillGetHit = kPopulateSets + 6,
    kPopulateBowling,
    kPopulateBatting,
    kPopulateAppeal,
    kPopulateCatch,
    kPopulateUnreadPairs, // two side pairs from here
    kPopulateBallKnowledge = kPopulateUnreadPairs + 2,
    kPopulateSelection,
    kPopulateMasks,
};
static_assert(kPopulateMasks + 1 == kPlayerPopulateFlowchartInputs, "the job takes 32 inputs");

// Offsets from kPopulateSets, and the index into both kPopulateSetNames and PopulateFacts::sets,
// so the three orders must stay the same.
enum PopulateSet : int32_t { kSetEncourage, kSetCelebrate, kSetFlinch, kSetDisappoint, kSetAppeal, kSetReset };
const char* const kPopulateSetNames[6] = {"the encourage set", "the celebrate set",  "the flinch set",
                                          "the disappoint set", "the appeal set",    "the reset set"};

// The input time is the first field of its records.
constexpr int32_t kPopulateInputTimeBytes = int32_t(sizeof(Time));

// The count test comes first and && stops at a failure, so the inputs indexed after it are known
// to be there. The fixed records are tested for size; for the side lists just the room is tested,
// since their contents are looked at in populateContents.
bool populateRecordsShape(const paKernelArgs& a)
{
    return a.counts(kPlayerPopulateFlowchartInputs, 1) &&
           a.record(a.in(kPopulateClock), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.record(a.in(kPopulateConfig), CPlayerFlowchartConfig::kFetchSize, "the flowchart configuration") &&
           a.record(a.in(kPopulateBallConfig), int32_t(sizeof(CBallConfig)), "the ball configuration") &&
           a.record(a.in(kPopulateBoundary), paFetchSizeOf<CBoundaryConfig>(), "the boundary") &&
           a.sidePairRoom(a.in(kPopulateSides), "the side pair of player lists") &&
           a.record(a.in(kPopulateBallInfo), CBallInfo::kFetchSize, "the ball information") &&
           a.record(a.in(kPopulateStumpKnowledge), CBallStumpKnowledge::kFetchSize, "the ball stump knowledge") &&
           a.record(a.in(kPopulateRules), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.record(a.in(kPopulateRunners), CRunnersEntity::kFetchSize, "the runners") &&
           a.record(a.in(kPopulateStumpsHit), CStumpsEntity::kFetchSize, "the stumps entity") &&
           a.record(a.in(kPopulateEncourage), CEncourageEntity::kFetchSize, "the encourage entity") &&
           a.record(a.in(kPopulateIntention), CRunnersIntention::kFetchSize, "the runners' intention");
}
// For the pools this asks for room alone, so that populateContents can read their headers. The
// last test pairs the mask input with the output that the kernel copies it to.
bool populatePlayersShape(const paKernelArgs& a)
{
    if (!(a.poolRoom(a.in(kPopulatePositions), "the position pool") &&
          a.poolRoom(a.in(kPopulateVelocities), "the velocity pool") &&
          a.poolRoom(a.in(kPopulateFieldingPositions), "the fielding position pool") &&
          a.poolRoom(a.in(kPopulateInputTimes), "the input time pool")))
        return false;
    for (int32_t s = 0; s < 6; ++s)
        if (!a.record(a.in(kPopulateSets + s), CIdSet::kFetchSize, kPopulateSetNames[s]))
            return false;
    return a.poolRoom(a.in(kPopulateWillGetHit), "the will-get-hit pool") &&
           a.record(a.in(kPopulateBowling), CBowlingEntity::kFetchSize, "the bowling entity") &&
           a.record(a.in(kPopulateBatting), int32_t(sizeof(CBattingEntity)), "the batting entity") &&
           a.record(a.in(kPopulateAppeal), CAppealEntity::kFetchSize, "the appeal entity") &&
           a.record(a.in(kPopulateCatch), CCatchBallEntity::kFetchSize, "the catch entity") &&
           a.sidePairRoom(a.in(kPopulateUnreadPairs), "the first unread side pairs") &&
           a.sidePairRoom(a.in(kPopulateUnreadPairs + 1), "the second unread side pairs") &&
           a.record(a.in(kPopulateBallKnowledge), CBallKnowledge::kFetchSize, "the ball knowledge") &&
           a.record(a.in(kPopulateSelection), CFielderSelectionKnowledge::kFetchSize, "the fielder selection") &&
           a.poolRoom(a.in(kPopulateMasks), "the mask pool") &&
           a.copyStep(a.in(kPopulateMasks), a.out(0), "the masks");
}
bool populateShape(const paKernelArgs& a) { return populateRecordsShape(a) && populatePlayersShape(a); }

bool populateContents(const paKernelArgs& a)
{
    // An element size of -1 accepts records of whatever size. For the input times that is followed
    // by a test for at least the size of a Time: larger records pass, and smaller ones fall
    // through to the exact-size test, which refuses them.
    if (!(knowledgeSideListsArg(a, a.in(kPopulateSides), "the side pair of player lists") &&
          a.pool(a.in(kPopulatePositions), int32_t(sizeof(CPositionInfo)), "the position pool") &&
          a.pool(a.in(kPopulateVelocities), int32_t(sizeof(CVelocityInfo)), "the velocity pool") &&
          a.pool(a.in(kPopulateFieldingPositions), CPlayerFieldingPosition::kFetchSize, "the fielding position pool") &&
          a.pool(a.in(kPopulateInputTimes), -1, "the input time pool")))
        return false;
    // The input time pool's records must hold at least the time.
    return (static_cast<const CIdPool*>(a.in(kPopulateInputTimes).data)->elementSize >= kPopulateInputTimeBytes ||
            a.pool(a.in(kPopulateInputTimes), kPopulateInputTimeBytes, "the input time pool")) &&
           a.pool(a.in(kPopulateWillGetHit), CPlayerWillGetHitKnowledge::kFetchSize, "the will-get-hit pool") &&
           a.sidePair(a.in(kPopulateUnreadPairs), -1, "the first unread side pairs") &&
           a.sidePair(a.in(kPopulateUnreadPairs + 1), -1, "the second unread side pairs") &&
           a.pool(a.in(kPopulateMasks), int32_t(sizeof(CFlowchartMask)), "the mask pool");
}

template <class T>
const T& populateRecord(const paKernelArgs& a, int32_t input)
{
    return *static_cast<const T*>(a.in(input).data);
}
const CIdPool* populatePool(const paKernelArgs& a, int32_t input)
{
    return static_cast<const CIdPool*>(a.in(input).data);
}

// A rule id counts when it is not none (an id's low byte, so none is 128).
bool populateValidId(uint8_t id) { return id != CRuleDict::kNoId; }

// seconds after t; false for a duration that is not a number.
bool populateAfter(Time t, float seconds, Time* out)
{
    // A NaN is the one value unequal to itself. *out is not written then, so callers must test the
    // result before reading it, as the && chains in populatePlayer do.
    if (seconds != seconds)
        return false;
    *out = Time::add(t, Time::fromSeconds(double(seconds)));
    return true;
}

// What the job reads once for every player: the rules, the shared records
// and the conditions that hold or fail for all players alike.
struct PopulateFacts {
    explicit PopulateFacts(const paKernelArgs& a);

    // These refer straight into the job's input buffers, so the facts must not outlive the kernel
    // call.
    const CPlayerFlowchartConfig& config;
    const CBoundaryConfig& ground;
    const CBallInfo& ball;
    const CEncourageEntity& encourage;
    const CBowlingEntity& bowling;
    const CBattingEntity& batting;
    const CAppealEntity& appeal;
    const CCatchBallEntity& catches;
    const CFielderSelectionKnowledge& selection;
    const CIdSet* sets[6];
    Time now;
    uint8_t striker, nonStriker, bowler, keeper, injured, out, captain, throwTo;
    CFlowchartMask shared; // the conditions that are the same for every player
};

// The stump box test of a crossing point p at the end whose stumps stand at
// z = pitchLength x s / 2, for a ball of radius r.
bool populateHitsStumps(const CBoundaryConfig& g, float r, const vec3& p, float s)
{
    // With a pitch length of 20, s = 1 puts the stumps at z = 10 and s = -1 at -10. With a stump
    // radius of 0.02 and r = 0.04, z from 9.94 to 10.06 counts as level with them. Sideways and
    // upwards the ball's radius widens the box too, so a graze is a hit; height has no lower
    // bound.
    const float dz = p.z - g.pitchLength * s * 0.5f;
    return std::fabs(dz) <= g.stumpRadius + r && std::fabs(p.x) - (g.stumpRadius + r) <= g.stumpWidth * 0.5f &&
           p.y - (g.bailRadius + r) <= g.stumpHeight;
}

PopulateFacts::PopulateFacts(const paKernelArgs& a)
    : config(populateRecord<CPlayerFlowchartConfig>(a, kPopulateConfig)),
      ground(populateRecord<CBoundaryConfig>(a, kPopulateBoundary)),
      ball(populateRecord<CBallInfo>(a, kPopulateBallInfo)),
      encourage(populateRecord<CEncourageEntity>(a, kPopulateEncourage)),
      bowling(populateRecord<CBowlingEntity>(a, kPopulateBowling)),
      batting(populateRecord<CBattingEntity>(a, kPopulateBatting)),
      appeal(populateRecord<CAppealEntity>(a, kPopulateAppeal)),
      catches(populateRecord<CCatchBallEntity>(a, kPopulateCatch)),
      selection(populateRecord<CFielderSelectionKnowledge>(a, kPopulateSelection)),
      now(populateRecord<CTimeKnowledge>(a, kPopulateClock).time)
{
    for (int32_t s = 0; s < 6; ++s)
        sets[s] = &populateRecord<CIdSet>(a, kPopulateSets + s);
    const CRuleDict& rules = populateRecord<CRuleDict>(a, kPopulateRules);
    striker = knowledgeRuleId(rules, "strikerId");
    nonStriker = knowledgeRuleId(rules, "nonStrikerId");
    bowler = knowledgeRuleId(rules, "bowlerId");
    keeper = knowledgeRuleId(rules, "keeperId");
    injured = knowledgeRuleId(rules, "injuredFielderId");
    out = knowledgeRuleId(rules, "outId");
    captain = knowledgeRuleId(rules, "captainWithCallId");
    throwTo = knowledgeRuleId(rules, "throwToId");
    // Absent: -1, which no condition tests for.
    const int32_t outType = knowledgeRuleInt(rules, "outType", -1);
    const int32_t signal = knowledgeRuleInt(rules, "umpireSignal", -1);
    // The sign tells the ends apart, and the default 0 stands for neither, which the crossing
    // tests below rely on.
    const float strikerEnd = knowledgeRuleNumber(rules, "strikerEnd", 0.0f);

    const float speed = length2(ball.groundVelocity);
    const float half = ground.pitchLength * 0.5f;
    const bool held = ball.ownerId != CRuleDict::kNoId;
    const auto& runners = populateRecord<CRunnersEntity>(a, kPopulateRunners);
    const auto& intention = populateRecord<CRunnersIntention>(a, kPopulateIntention);
    const auto& stumpsHit = populateRecord<CStumpsEntity>(a, kPopulateStumpsHit);

    CFlowchartMask& m = shared;
    m.set(15, populateValidId(striker));
    m.set(16, knowledgeRuleFlag(rules, "netBattingActive"));
    m.set(18, !held && populateValidId(striker));
    // Low is strict and fast inclusive: with thresholds 2 and 10 a speed of 2 sets neither bit and
    // 10 sets the fast one.
    m.set(20, speed < config.ballSpeedLow);
    m.set(22, speed >= config.ballSpeedFast);
    m.set(23, ground.isInBounds(ball.position));
    m.set(24, ground.isInFence(ball.position));
    m.set(25, ball.hasBounced != 0);
    m.set(26, ball.targetId == CRuleDict::kNoId);
    m.set(29, populateRecord<CBallKnowledge>(a, kPopulateBallKnowledge).getOnPathToStumps());
    m.set(36, bowler == ball.ownerId);
    m.set(39, bowling.bowlingPhase >= 4);
    m.set(40, bowling.bowlingPhase >= 6);
    m.set(41, bowling.footPlanted != 0);
    m.set(45, stumpsHit.getStrikerEndState());
    m.set(46, populateValidId(out));
    // The type alone is not enough here: somebody must be out as well. Condition 48 goes by the
    // type alone.
    m.set(47, populateValidId(out) && (outType == kDismissalBowled || outType == kDismissalCaught));
    m.set(48, outType == kDismissalBowled);
    m.set(52, ball.disposedById != CRuleDict::kNoId && ball.disposedById == striker);
    m.set(53, ball.disposalType == paDisposalTypes::kBowl && ball.disposedById == bowler);
    m.set(57, runners.strikerState == kRunnerState_AtCrease && runners.nonStrikerState == kRunnerState_AtCrease);
    m.set(59, intention.decisionMade);

    // The predicted crossings against the stumps; no end without "strikerEnd".
    const auto& crossings = populateRecord<CBallStumpKnowledge>(a, kPopulateStumpKnowledge);
    const float radius = populateRecord<CBallConfig>(a, kPopulateBallConfig).majorDiameter * 0.5f;
    // An end value of about 0 would place both sets of stumps at mid-pitch, so 58, 60 and 61 stay
    // clear then, as they do when there are no crossings.
    if (std::fabs(strikerEnd) >= 1.1920929e-7f && crossings.hasEntries) {
        if (ball.stumpTarget.present) {
            const int32_t target = ball.stumpTarget.value;
            // The non-striker's stumps stand at the opposite end, hence the sign change: with
            // strikerEnd 1 a target there gives s = -1. A target other than kStump_NonStrikerEnd
            // is taken as the striker's end.
            const float s = target == kStump_NonStrikerEnd ? -strikerEnd : strikerEnd;
            m.set(58, populateHitsStumps(ground, radius, crossings.closestPosition(CStump(target)), s));
        }
        m.set(60, populateHitsStumps(ground, radius, crossings.strikerEndClosestPosition, strikerEnd));
        m.set(61, populateHitsStumps(ground, radius, crossings.nonStrikerEndClosestPosition, -strikerEnd));
    }

    m.set(62, appeal.appealMade);
    m.set(63, knowledgeRuleFlag(rules, "shouldAppeal"));
    // This bit and the next follow the signal given in the appeal record, while 68 to 70 follow
    // the rule "umpireSignal", so the two groups can differ.
    m.set(64, appeal.signalGiven == EUmpireSignalTypes_Out);
    m.set(65, appeal.signalGiven == EUmpireSignalTypes_NotOut);
    m.set(66, knowledgeRuleFlag(rules, "newBallTaken"));
    m.set(68, signal == EUmpireSignalTypes_Out);
    m.set(69, signal == EUmpireSignalTypes_NotOut);
    m.set(70, signal == EUmpireSignalTypes_RevokeNotOut || signal == EUmpireSignalTypes_RevokeOut);
    // A catch stays caught after the ball has been disposed of; Collected is a result of its own
    // and sets 71, not 73.
    const bool caught = catches.result == kCatchResult_Caught || catches.result == kCatchResult_CaughtAndDisposed;
    m.set(71, catches.result == kCatchResult_Collected);
    m.set(73, caught);
    m.set(75, catches.result == kCatchResult_Dropped);
    m.set(83, knowledgeRuleFlag(rules, "ballIsDead"));
    m.set(84, knowledgeRuleFlag(rules, "forceIdleDebug"));
    m.set(85, populateValidId(throwTo));
    m.set(87, knowledgeRuleFlag(rules, "throwTargetReady"));
    m.set(88, batting.aggression > 0.25f);
    m.set(90, ball.disposalType == paDisposalTypes::kCelebrate);
    // The presence of the number counts, not its value, so a fielding side of 0 sets the bit too.
    m.set(91, rules.findValue("fieldingSide", CRuleValue::kNumber) != nullptr);
    m.set(92, populateValidId(out) && (outType == kDismissalStumped || outType == kDismissalRunOut));
    // The pitch is centred on the origin and runs along the second ground axis, so its ends lie at
    // -half and half; a held ball less than 3 from either one counts.
    m.set(94, held && (distance2(ball.position, vec2(0.0f, -half)) < 3.0f ||
                       distance2(ball.position, vec2(0.0f, half)) < 3.0f));
    m.set(95, intention.decisionMade);
}

// Conditions 15 to 97 of one player: the shared ones and his own. A null
// record (none in its pool) leaves the conditions that need it clear.
CFlowchartMask populatePlayer(const PopulateFacts& f, uint8_t me, const CPositionInfo* position,
                              const CVelocityInfo* velocity, const CPlayerFieldingPosition* place,
                              const uint8_t* inputTime, const CPlayerWillGetHitKnowledge* willGetHit)
{
    // Starting from a copy keeps the shared bits and leaves the facts unchanged for the next
    // player; bits 0 to 14 are clear in it.
    CFlowchartMask m = f.shared;
    const CBallInfo& ball = f.ball;
    m.set(17, ball.ownerId == me);
    m.set(27, ball.targetId == me);
    m.set(28, ball.targetId != me);
    m.set(30, f.striker == me || f.nonStriker == me);
    m.set(33, f.bowler == me);
    m.set(34, f.injured == me);
    m.set(35, f.keeper == me);
    Time returnBy;
    // present is tested before value is read. With the ball taken at 10 s and a return time of 3 s
    // the bit is clear at 13 s exactly and set just after.
    m.set(37, ball.ownerId == me && ball.ownerIdChangeTime.present &&
                  populateAfter(ball.ownerIdChangeTime.value, f.config.gamerAutoReturnTime, &returnBy) &&
                  returnBy < f.now);
    m.set(42, f.striker == me);
    m.set(43, f.nonStriker == me);
    m.set(44, f.out == me);
    m.set(49, f.selection.primaryFielder == me);
    // One backup fielder is chosen, and backupShouldSupport decides whether he gets 50 or 51, so
    // no player has both.
    m.set(50, !f.selection.backupShouldSupport && f.selection.backupFielder == me);
    m.set(51, f.selection.backupShouldSupport && f.selection.backupFielder == me);
    m.set(54, f.selection.strikerEndStumpGuard == me || f.selection.nonStrikerEndStumpGuard == me);
    m.set(55, f.selection.strikerEndStumpBackup == me || f.selection.nonStrikerEndStumpBackup == me);
    m.set(56, f.captain == me);
    const bool mine = f.catches.playerId == me;
    m.set(72, f.catches.result == kCatchResult_Collected && mine);
    m.set(74, f.shared.test(73) && mine);
    m.set(76, f.catches.result == kCatchResult_Dropped && mine);
    // Membership blocks this condition and the three after it, as it does 89: with an empty set
    // they hold for everybody. The reset set works the other way round.
    m.set(77, !f.sets[kSetEncourage]->contains(me));
    m.set(78, !f.sets[kSetCelebrate]->contains(me));
    m.set(79, !f.sets[kSetDisappoint]->contains(me));
    m.set(80, !f.sets[kSetAppeal]->contains(me));
    m.set(81, f.sets[kSetReset]->contains(me));
    const CEncourageEntity& e = f.encourage;
    // A player named in one of the two fields does not qualify through it, but may through the
    // other: with a good return by 4 and a dot ball by 7, 4 and 7 both have the bit.
    m.set(82, (e.goodReturnId != CRuleDict::kNoId && e.goodReturnId != me) ||
                  (e.dotBallId != CRuleDict::kNoId && e.dotBallId != me));
    m.set(86, f.throwTo == me);
    m.set(89, !f.sets[kSetFlinch]->contains(me));
    // The appeal record's bounce time is the one kept beside its first
    // bounce's position (lastBallBounceTime, its only bounce time).
    m.set(93, f.shared.test(73) && mine && !f.bowling.freeHitActive && !f.bowling.noBallBowled &&
                  f.appeal.lastBallBounceTime < f.batting.connectionTime);
    if (position) {
        // Points from the ball to the player, so a negative dot product with the ball's velocity
        // means the ball is leaving him.
        const vec2 toPlayer = position->position - ball.position;
        const float speed = length2(ball.groundVelocity);
        const float distance = length2(toPlayer);
        // Guards the division: a ball at rest, or one exactly at the player, does not count as
        // moving away.
        if (speed > 0.0f && distance > 0.0f) {
            // A velocity of (3, 0) with the player at (-4, 0) from the ball gives -12 / 12 = -1,
            // moving away; one at right angles gives 0 and leaves the bit clear.
            float cosine = dot2(ball.groundVelocity, toPlayer) / (speed * distance);
            cosine = cosine < -1.0f ? -1.0f : cosine > 1.0f ? 1.0f : cosine;
            m.set(21, cosine < 0.0f);
        }
        m.set(67, f.ground.isInCloseInfield(position->position));
    }
    if (velocity)
        m.set(96, length2(velocity->velocity) < 0.8f);
    if (place) {
        const int32_t p = int32_t(place->position);
        // Relies on FieldingPosition keeping the slip places consecutive from FP_Slip1 to
        // FP_FlySlip; the silly ones are compared one by one.
        m.set(31, p >= FP_Slip1 && p <= FP_FlySlip);
        m.set(32, p == FP_SillyMidOff || p == FP_SillyMidOn || p == FP_SillyPoint);
    }
    if (inputTime) {
        Time input, until;
        // The pool's record type is not known here, just that a Time comes first, so the bytes are
        // copied out and not read through a cast pointer.
        memcpy(&input, inputTime, sizeof input);
        // Inclusive at the end: an input at 10 s with a slide time of 0.5 s counts up to and
        // including 10.5 s.
        m.set(38, populateAfter(input, f.config.manualSlideTime, &until) && f.now <= until);
    }
    if (willGetHit) {
        m.set(19, willGetHit->willGetHit);
        m.set(97, willGetHit->canBowlerCatch);
    }
    return m;
}

void playerPopulateFlowchartKernel(const paKernelArgs& a)
{
    // Comes first so that masks of ids in neither list reach the output as they were; the loop
    // then writes to the output alone.
    paKernelArgs::copyOver(a.in(kPopulateMasks), a.out(0));
    const PopulateFacts facts(a);
    const auto& sides = populateRecord<CSidePairBase>(a, kPopulateSides);
    CIdPool* masks = static_cast<CIdPool*>(a.out(0).data);
    for (int32_t side = 0; side < 2; ++side) {
        const auto& list = *reinterpret_cast<const CIdList*>(sides.element(side));
        for (int32_t i = 0; i < paClampCount(list.count, kIdCount); ++i) {
            const uint8_t id = list.ids[i];
            // Ids without a mask are passed over, never inserted. Other pools may lack the id as
            // well: the lookup then gives null, which populatePlayer takes as no record.
            CFlowchartMask* mask = paFindPoolRecord<CFlowchartMask>(masks, id);
            if (!mask)
                continue;
            *mask = populatePlayer(facts, id, paFindPoolRecord<CPositionInfo>(populatePool(a, kPopulatePositions), id),
                                   paFindPoolRecord<CVelocityInfo>(populatePool(a, kPopulateVelocities), id),
                                   paFindPoolRecord<CPlayerFieldingPosition>(
                                       populatePool(a, kPopulateFieldingPositions), id),
                                   paFindPoolRecord<uint8_t>(populatePool(a, kPopulateInputTimes), id),
                                   paFindPoolRecord<CPlayerWillGetHitKnowledge>(populatePool(a, kPopulateWillGetHit),
                                                                                id));
        }
    }
}

} // namespace

// Ties the two checks and the kernel to the job name; the checks must accept the inputs before the
// kernel may run on them.
paJobType g_playerPopulateFlowchartJobType =
    paKernelJobType<populateShape, populateContents, playerPopulateFlowchartKernel>(kPlayerPopulateFlowchartJobName);
