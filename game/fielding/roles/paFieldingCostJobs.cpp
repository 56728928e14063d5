#include "game/fielding/roles/paFieldingCostJobs.h"

#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/math/geometry/paIntersection.h"
#include "game/characters/CMovementConfig.h"
#include "game/characters/CMovementController.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/ball/CBallKnowledgeConfig.h"
#include "game/fielding/capability/paCapabilityJobs.h"
#include "game/fielding/capability/paTimeToReach.h"
#include "game/fielding/control/CPlayerCommittedCollect.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/fielding/reach/CTeamBallKnowledge.h"
#include "game/fielding/roles/CFielderCostKnowledge.h"
#include "game/fielding/roles/CPlayerBackupKnowledge.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/players/plays/CBackupKnowledge.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/prediction/CPositionInfo.h"

namespace {

CIdPool* rolesPool(const CJobBuffer& b) { return static_cast<CIdPool*>(b.data); }

// The two sets of stumps: the striker's at +half when "strikerEnd" is 0 or
// more (zero counts as positive), else at -half; the non-striker's always at
// the other end.
void stumpPositions(const CRuleDict& rules, float pitchLength, vec2* striker, vec2* nonStriker)
{
    const float h = pitchLength * 0.5f;
    const float e = knowledgeRuleNumber(rules, "strikerEnd", 0.0f);
    *striker = vec2(0.0f, e >= 0.0f ? h : -h);
    *nonStriker = vec2(0.0f, e >= 0.0f ? -h : h);
}

// The movement inputs of the stump guard and player backup jobs, in input
// order.
constexpr EMovementInput kRolesMovement[] = {
    EMovementInput::kPosition, EMovementInput::kVelocity,  EMovementInput::kAttributes,
    EMovementInput::kState,    EMovementInput::kMotionSet, EMovementInput::kAnimUnits,
};

// The movement records of one player for the time to reach; false when a
// pool lacks one.
bool rolesPlayer(const paKernelArgs& a, int32_t first, const CMovementConfig* config, uint8_t id,
                 paTimeToReachPlayer* out)
{
    paMovementRecords m;
    if (!movementRecordsOf(a, first, kRolesMovement, config, id, 1.0f, &m))
        return false;
    *out = m.player;
    return true;
}

// Time to reach a point, facing the way there (his facing when he is on it).
float timeToPoint(const paTimeToReachPlayer& player, vec2 target, float speedCap, int32_t* counter)
{
    const vec2 way = safenormalize2(target - player.position->position, player.position->facing);
    return timeToReachBasic(player, target, way, speedCap, counter);
}

// ---- paPlayerWillGetHitKnowledge_job_

bool willGetHitShape(const paKernelArgs& a)
{
    return a.counts(7, 1) && a.record(a.in(0), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.record(a.in(1), CIdList::kFetchSize, "the player list") &&
           a.record(a.in(2), CIdList::kFetchSize, "the players to evaluate") &&
           a.poolRoom(a.in(3), "the derived attributes pool") &&
           a.record(a.in(4), int32_t(sizeof(CPositionInfo)), "the player's position") &&
           a.record(a.in(5), CBallKnowledge::kFetchSize, "the ball knowledge") &&
           a.record(a.in(6), CBallKnowledgeConfig::kFetchSize, "the ball knowledge configuration") &&
           a.record(a.out(0), CPlayerWillGetHitKnowledge::kFetchSize, "the will-get-hit knowledge");
}
bool willGetHitContents(const paKernelArgs& a)
{
    return knowledgeIdListArg(a, a.in(1), "the player list") &&
           knowledgeIdListArg(a, a.in(2), "the players to evaluate") &&
           a.pool(a.in(3), CDerivedAttributes::kFetchSize, "the derived attributes pool");
}

void willGetHitKernel(const paKernelArgs& a)
{
    const int64_t index = int64_t(a.param(0));
    const CIdList& players = *static_cast<const CIdList*>(a.in(1).data);
    if (index < 0 || index >= players.count)
        return;
    auto* out = static_cast<CPlayerWillGetHitKnowledge*>(a.out(0).data);
    out->hitTime = Time{-1};
    out->willGetHit = false;
    const uint8_t id = knowledgeListedId(a.in(1), index);
    if (!static_cast<const CIdList*>(a.in(2).data)->contains(id))
        return;
    out->canBowlerCatch = false;
    const auto* derived = paFindPoolRecord<CDerivedAttributes>(rolesPool(a.in(3)), id);
    const CBallKnowledge& path = *static_cast<const CBallKnowledge*>(a.in(5).data);
    const int32_t count = path.nodeCount();
    if (!derived || count <= 2)
        return;
    const Time now = static_cast<const CTimeKnowledge*>(a.in(0).data)->time;
    const float strafe = static_cast<const CBallKnowledgeConfig*>(a.in(6).data)->interceptStrafeDistance;
    const float threshold = derived->height + strafe * 0.5f + 0.05f;
    const vec2 p = static_cast<const CPositionInfo*>(a.in(4).data)->position;
    // The segment into the path's last node is left out.
    for (int32_t k = 0; k + 2 < count; ++k) {
        const CBallPathNode& from = path.nodes[k];
        const CBallPathNode& to = path.nodes[k + 1];
        if (!(from.position.y < threshold || to.position.y < threshold))
            continue;
        const vec2 ga = from.ground();
        const vec2 ab = to.ground() - ga;
        const float lengthSqr = lengthSqr2(ab);
        float t = lengthSqr > 0.0f ? dot2(p - ga, ab) / lengthSqr : 0.0f;
        t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
        if (!(from.position.y + (to.position.y - from.position.y) * t < threshold))
            continue;
        const vec2 q(ga.x + ab.x * t, ga.y + ab.y * t);
        const float d = length2(p - q);
        const double span = Time::toSeconds(Time::subtract(to.time, from.time));
        const Time when = Time::add(from.time, Time::fromSeconds(span * double(t)));
        if (when < now)
            continue;
        if (d < strafe * 0.5f) {
            out->willGetHit = true;
            out->hitTime = when;
        }
        if (d < 1.75f)
            out->canBowlerCatch = true;
    }
}

// ---- paTeamFielderKnowledge_job_

bool teamFielderShape(const paKernelArgs& a)
{
    return a.counts(15, 1) &&
           a.record(a.in(0), CFielderSelectionKnowledgeConfig::kFetchSize, "the selection configuration") &&
           a.record(a.in(1), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.record(a.in(2), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.sidePairRoom(a.in(3), "the side pairs of player lists") &&
           a.sidePairRoom(a.in(4), "the side pairs of ball waits") &&
           a.poolRoom(a.in(5), "the committed collect pool") && a.poolRoom(a.in(6), "the position pool") &&
           a.poolRoom(a.in(7), "the eighth input's pool") && a.poolRoom(a.in(8), "the ninth input's pool") &&
           a.poolRoom(a.in(9), "the tenth input's pool") &&
           a.headerRoom(a.in(10), CMotionSet::kHeaderSize, "the motion set") &&
           a.headerRoom(a.in(11), CAnimUnits::kHeaderSize, "the animation units") &&
           a.record(a.in(12), CBallKnowledge::kFetchSize, "the ball knowledge") &&
           a.poolRoom(a.in(13), "the fourteenth input's pool") &&
           a.sidePairRoom(a.in(14), "the previous side pairs of fielding costs") &&
           a.copyStep(a.in(14), a.out(0), "the side pairs of fielding costs");
}
bool teamFielderContents(const paKernelArgs& a)
{
    return knowledgeSideListsArg(a, a.in(3), "the side pairs of player lists") &&
           a.sidePair(a.in(4), CTeamBallWaitKnowledge::kFetchSize, "the side pairs of ball waits") &&
           a.pool(a.in(5), int32_t(sizeof(CPlayerCommittedCollect)), "the committed collect pool") &&
           a.pool(a.in(6), int32_t(sizeof(CPositionInfo)), "the position pool") &&
           a.pool(a.in(7), -1, "the eighth input's pool") && a.pool(a.in(8), -1, "the ninth input's pool") &&
           a.pool(a.in(9), -1, "the tenth input's pool") && motionSetArg(a, a.in(10), "the motion set") &&
           animUnitsArg(a, a.in(11), "the animation units") && a.pool(a.in(13), -1, "the fourteenth input's pool") &&
           a.sidePair(a.in(14), CFielderCostKnowledge::kFetchSize, "the previous side pairs of fielding costs") &&
           a.sidePair(a.out(0), CFielderCostKnowledge::kFetchSize, "the side pairs of fielding costs");
}

// Where the ball ends up: its boundary crossing, else its last node, else the
// pitch centre (a path with neither).
vec2 ballReference(const CBallKnowledge& path)
{
    if (path.positionWhileCrossingBoundary.present)
        return path.positionWhileCrossingBoundary.value.tovec2();
    const int32_t n = path.nodeCount();
    return n > 0 ? path.nodes[n - 1].ground() : vec2(0.0f, 0.0f);
}

// The fielder's last sprint wait: true and its time in *out.
bool lastSprintWait(const CTeamBallWaitKnowledge& waits, uint8_t id, float* out)
{
    const CPlayerBallWaitList& sprint = waits.waits[3];
    bool found = false;
    for (int32_t i = 0; i < sprint.size(); ++i)
        if (sprint.entries[i].id == id) {
            *out = sprint.entries[i].interceptTime;
            found = true;
        }
    return found;
}

void teamFielderKernel(const paKernelArgs& a)
{
    paKernelArgs::copyOver(a.in(14), a.out(0));
    const CRuleDict& rules = *static_cast<const CRuleDict*>(a.in(2).data);
    const int32_t side = knowledgeFieldingSideIndex(rules);
    if (side < 0)
        return;
    const auto& config = *static_cast<const CFielderSelectionKnowledgeConfig*>(a.in(0).data);
    const Time now = static_cast<const CTimeKnowledge*>(a.in(1).data)->time;
    const auto& waits = knowledgeSideElement<const CTeamBallWaitKnowledge>(a.in(4), side);
    const vec2 ball = ballReference(*static_cast<const CBallKnowledge*>(a.in(12).data));
    const uint8_t bowlerId = knowledgeRuleId(rules, "bowlerId");
    const uint8_t keeperId = knowledgeRuleId(rules, "keeperId");
    CFielderCostKnowledge& costs = knowledgeSideElement<CFielderCostKnowledge>(a.out(0), side);
    costs.primaryFielders.clear();
    costs.secondaryFielders.clear();
    const CIdList& players = knowledgeSideElement<const CIdList>(a.in(3), side);
    const int32_t n = paClampCount(players.count, kIdCount);
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t id = players.ids[i];
        const auto* committed = paFindPoolRecord<CPlayerCommittedCollect>(rolesPool(a.in(5)), id);
        const auto* position = paFindPoolRecord<CPositionInfo>(rolesPool(a.in(6)), id);
        if (!committed || !position)
            continue;
        float primary = 0.0f;
        float secondary = 0.0f;
        if (id == bowlerId) {
            primary += config.bowlerPrimaryFielderPenalty;
            secondary += config.bowlerSecondaryFielderPenalty;
        }
        if (id == keeperId) {
            primary += config.keeperPrimaryFielderPenalty;
            secondary += config.keeperSecondaryFielderPenalty;
        }
        float base;
        if (now <= committed->interceptTime)
            base = knowledgeSecondsAfter(committed->interceptTime, now);
        else if (!lastSprintWait(waits, id, &base))
            base = 128.0f + length2(position->position - ball) / 6.0f;
        addFieldingCost(&costs.primaryFielders, id, primary + base);
        addFieldingCost(&costs.secondaryFielders, id, secondary + base);
    }
    sortFieldingCosts(&costs.primaryFielders);
    sortFieldingCosts(&costs.secondaryFielders);
}

// ---- paTeamStumpGuardKnowledge_job_

bool stumpGuardShape(const paKernelArgs& a)
{
    return a.counts(13, 1) && a.record(a.in(0), paFetchSizeOf<CBoundaryConfig>(), "the boundary") &&
           a.record(a.in(1), CFielderSelectionKnowledgeConfig::kFetchSize, "the selection configuration") &&
           a.record(a.in(2), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.sidePairRoom(a.in(3), "the side pairs of player lists") &&
           a.record(a.in(4), CMovementConfig::kFetchSize, "the movement configuration") &&
           movementInputsRoom(a, 5, kRolesMovement) &&
           a.poolRoom(a.in(11), "the twelfth input's pool") &&
           a.sidePairRoom(a.in(12), "the previous side pairs of fielding costs") &&
           a.copyStep(a.in(12), a.out(0), "the side pairs of fielding costs");
}
bool stumpGuardContents(const paKernelArgs& a)
{
    return knowledgeSideListsArg(a, a.in(3), "the side pairs of player lists") &&
           movementInputsArg(a, 5, kRolesMovement) &&
           a.pool(a.in(11), -1, "the twelfth input's pool") &&
           a.sidePair(a.in(12), CFielderCostKnowledge::kFetchSize, "the previous side pairs of fielding costs") &&
           a.sidePair(a.out(0), CFielderCostKnowledge::kFetchSize, "the side pairs of fielding costs");
}

void stumpGuardKernel(const paKernelArgs& a)
{
    paKernelArgs::copyOver(a.in(12), a.out(0));
    const CRuleDict& rules = *static_cast<const CRuleDict*>(a.in(2).data);
    const int32_t side = knowledgeFieldingSideIndex(rules);
    if (side < 0)
        return;
    const auto& config = *static_cast<const CFielderSelectionKnowledgeConfig*>(a.in(1).data);
    vec2 striker, nonStriker;
    stumpPositions(rules, static_cast<const CBoundaryConfig*>(a.in(0).data)->pitchLength, &striker, &nonStriker);
    const uint8_t bowlerId = knowledgeRuleId(rules, "bowlerId");
    const uint8_t keeperId = knowledgeRuleId(rules, "keeperId");
    CFielderCostKnowledge& costs = knowledgeSideElement<CFielderCostKnowledge>(a.out(0), side);
    costs.strikerEndStumpGuards.clear();
    costs.nonStrikerEndStumpGuards.clear();
    const auto* movement = static_cast<const CMovementConfig*>(a.in(4).data);
    const CIdList& players = knowledgeSideElement<const CIdList>(a.in(3), side);
    const int32_t n = paClampCount(players.count, kIdCount);
    int32_t counter = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t id = players.ids[i];
        paTimeToReachPlayer player;
        if (!rolesPlayer(a, 5, movement, id, &player))
            continue;
        const vec2 facing(0.0f, 1.0f);
        const float cap = player.attributes->maxSpeed;
        float t1 = timeToReachBasic(player, striker, facing, cap, &counter);
        float t2 = timeToReachBasic(player, nonStriker, facing, cap, &counter);
        if (id == keeperId)
            t1 -= config.keeperToStrikerEndStumpGuardBonus;
        if (id == bowlerId)
            t2 -= config.bowlerToNonStrikerEndStumpGuardBonus;
        addFieldingCost(&costs.strikerEndStumpGuards, id, t1);
        addFieldingCost(&costs.nonStrikerEndStumpGuards, id, t2);
    }
    sortFieldingCosts(&costs.strikerEndStumpGuards);
    sortFieldingCosts(&costs.nonStrikerEndStumpGuards);
}

// ---- paPlayerBackupKnowledge_job_

bool playerBackupShape(const paKernelArgs& a)
{
    return a.counts(13, 0) &&
           a.record(a.in(0), CFielderSelectionKnowledgeConfig::kFetchSize, "the selection configuration") &&
           a.record(a.in(1), CIdList::kFetchSize, "the player list") &&
           a.record(a.in(2), CMovementConfig::kFetchSize, "the movement configuration") &&
           a.record(a.in(3), CBackupKnowledge::kFetchSize, "the backup knowledge") &&
           movementInputsRoom(a, 4, kRolesMovement) &&
           a.record(a.in(10), paFetchSizeOf<CBoundaryConfig>(), "the boundary") &&
           a.record(a.in(11), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.poolAlias(12, "the player backup pool") && a.poolParam(1, 12, "the player backup pool");
}
bool playerBackupContents(const paKernelArgs& a)
{
    return knowledgeIdListArg(a, a.in(1), "the player list") && movementInputsArg(a, 4, kRolesMovement) &&
           a.aliasedPool(1, CPlayerBackupKnowledge::kFetchSize, "the player backup pool");
}

CSegmentIntercept interceptAt(const paTimeToReachPlayer& player, vec2 target, float speedCap, int32_t* counter)
{
    CSegmentIntercept s;
    s.position = target;
    s.distance = length2(player.position->position - target);
    s.time = timeToPoint(player, target, speedCap, counter);
    return s;
}

CBackupInterception backupOn(const paTimeToReachPlayer& player, const CBackupSegment& line, float strafe,
                             int32_t* counter)
{
    vec2 nearest;
    lineSegmentClosestPoint(&nearest, line.start, line.finish, player.position->position);
    CBackupInterception b;
    b.closest = interceptAt(player, nearest, strafe, counter);
    b.inner.position = line.start;
    b.inner.distance = length2(nearest - line.start);
    b.inner.time = strafe > 0.0f ? b.inner.distance / strafe : kTimeToReachNever;
    return b;
}

// Where to guard the stumps at s: out from the origin through the stumps, as
// far as the origin's distance asks; without one, straight out from the
// pitch centre at the least distance.
vec2 guardPoint(const CFielderSelectionKnowledgeConfig& config, const CBackupKnowledge& backup, vec2 s)
{
    const vec2 out = safenormalize2(s, vec2(0.0f, 1.0f));
    if (!backup.reservedPresent)
        return s + out * config.guardDistance.min;
    const vec2 o = backup.reserved;
    const vec2 d = safenormalize2(s - o, out);
    const CRange& range = config.guardThrowRange;
    float f = 0.0f;
    if (range.max > range.min) {
        float over = length2(o - s) - range.min;
        const float width = range.max - range.min;
        over = over < 0.0f ? 0.0f : over > width ? width : over;
        f = over / width;
    }
    return s + d * config.guardDistance.lerp(f);
}

void playerBackupKernel(const paKernelArgs& a)
{
    const int64_t index = int64_t(a.param(0));
    if (index < 0 || index >= static_cast<const CIdList*>(a.in(1).data)->count)
        return;
    const uint8_t id = knowledgeListedId(a.in(1), index);
    auto* record = paFindPoolRecord<CPlayerBackupKnowledge>(a.paramPool(1), id);
    paTimeToReachPlayer player;
    if (!record || !rolesPlayer(a, 4, static_cast<const CMovementConfig*>(a.in(2).data), id, &player))
        return;
    record->reset();
    const auto& config = *static_cast<const CFielderSelectionKnowledgeConfig*>(a.in(0).data);
    const auto& backup = *static_cast<const CBackupKnowledge*>(a.in(3).data);
    const float strafe = player.attributes->values[paMovementQuantities::kStrafeSpeed];
    int32_t counter = 0;
    if (backup.strikerEndBackupPresent) {
        record->strikerEndBackup.value = backupOn(player, backup.strikerEndBackup, strafe, &counter);
        record->strikerEndBackup.present = 1;
    }
    if (backup.nonStrikerEndBackupPresent) {
        record->nonStrikerEndBackup.value = backupOn(player, backup.nonStrikerEndBackup, strafe, &counter);
        record->nonStrikerEndBackup.present = 1;
    }
    vec2 striker, nonStriker;
    stumpPositions(*static_cast<const CRuleDict*>(a.in(11).data),
                   static_cast<const CBoundaryConfig*>(a.in(10).data)->pitchLength, &striker, &nonStriker);
    record->strikerEndGuard = interceptAt(player, guardPoint(config, backup, striker), strafe, &counter);
    record->nonStrikerEndGuard = interceptAt(player, guardPoint(config, backup, nonStriker), strafe, &counter);
}

// ---- paTeamBackupKnowledge_job_

bool teamBackupShape(const paKernelArgs& a)
{
    return a.counts(6, 1) &&
           a.record(a.in(0), CFielderSelectionKnowledgeConfig::kFetchSize, "the selection configuration") &&
           a.record(a.in(1), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.sidePairRoom(a.in(2), "the side pairs of player lists") &&
           a.poolRoom(a.in(3), "the fourth input's pool") && a.poolRoom(a.in(4), "the player backup pool") &&
           a.sidePairRoom(a.in(5), "the previous side pairs of fielding costs") &&
           a.copyStep(a.in(5), a.out(0), "the side pairs of fielding costs");
}
bool teamBackupContents(const paKernelArgs& a)
{
    return knowledgeSideListsArg(a, a.in(2), "the side pairs of player lists") &&
           a.pool(a.in(3), -1, "the fourth input's pool") &&
           a.pool(a.in(4), CPlayerBackupKnowledge::kFetchSize, "the player backup pool") &&
           a.sidePair(a.in(5), CFielderCostKnowledge::kFetchSize, "the previous side pairs of fielding costs") &&
           a.sidePair(a.out(0), CFielderCostKnowledge::kFetchSize, "the side pairs of fielding costs");
}

void teamBackupKernel(const paKernelArgs& a)
{
    paKernelArgs::copyOver(a.in(5), a.out(0));
    const int32_t side = knowledgeFieldingSideIndex(*static_cast<const CRuleDict*>(a.in(1).data));
    if (side < 0)
        return;
    const auto& config = *static_cast<const CFielderSelectionKnowledgeConfig*>(a.in(0).data);
    CFielderCostKnowledge& costs = knowledgeSideElement<CFielderCostKnowledge>(a.out(0), side);
    costs.strikerEndBackups.clear();
    costs.nonStrikerEndBackups.clear();
    const CIdList& players = knowledgeSideElement<const CIdList>(a.in(2), side);
    const int32_t n = paClampCount(players.count, kIdCount);
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t id = players.ids[i];
        const auto* backup = paFindPoolRecord<CPlayerBackupKnowledge>(rolesPool(a.in(4)), id);
        if (!backup)
            continue;
        const auto weigh = [&](const CBackupInterception& b) {
            return b.inner.time * config.timeToBackupInnerWeight + b.closest.time * config.timeToBackupLineWeight;
        };
        if (backup->strikerEndBackup.present)
            addFieldingCost(&costs.strikerEndBackups, id, weigh(backup->strikerEndBackup.value));
        if (backup->nonStrikerEndBackup.present)
            addFieldingCost(&costs.nonStrikerEndBackups, id, weigh(backup->nonStrikerEndBackup.value));
    }
    sortFieldingCosts(&costs.strikerEndBackups);
    sortFieldingCosts(&costs.nonStrikerEndBackups);
}

} // namespace

paJobType g_playerWillGetHitKnowledgeJobType =
    paKernelJobType<willGetHitShape, willGetHitContents, willGetHitKernel>(kPlayerWillGetHitKnowledgeJobName);
paJobType g_playerBackupKnowledgeJobType =
    paKernelJobType<playerBackupShape, playerBackupContents, playerBackupKernel>(kPlayerBackupKnowledgeJobName);
paJobType g_teamFielderKnowledgeJobType =
    paKernelJobType<teamFielderShape, teamFielderContents, teamFielderKernel>(kTeamFielderKnowledgeJobName);
paJobType g_teamStumpGuardKnowledgeJobType =
    paKernelJobType<stumpGuardShape, stumpGuardContents, stumpGuardKernel>(kTeamStumpGuardKnowledgeJobName);
paJobType g_teamBackupKnowledgeJobType =
    paKernelJobType<teamBackupShape, teamBackupContents, teamBackupKernel>(kTeamBackupKnowledgeJobName);
