/*
 * Defines four jobs that work out how players can move and how the batters' running stands:
 * movement attributes, running knowledge per batter, running knowledge for the team, and times to
 * reach the stumps. Each job is a shape check on the counts and sizes of its buffers, a contents
 * check on what the buffers hold, and a kernel that casts the buffers without checking them again.
 * The movement helpers in the first half take a list of input kinds, and the room check, the
 * contents check and the record lookup must all be given the same list and first index.
 */
#include "game/fielding/capability/paCapabilityJobs.h"

#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "game/characters/CMovementConfig.h"
#include "game/characters/CMovementController.h"
#include "game/fielding/capability/CRunningKnowledge.h"
#include "game/fielding/capability/paMovementAttributesUpdate.h"
#include "game/fielding/capability/paRunningKnowledge.h"
#include "game/fielding/capability/paTimeToReach.h"
#include "game/fielding/control/CPlayerCommittedCollect.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/players/attributes/CAttributes.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/players/plays/CTimeToReachStumpsKnowledge.h"
#include "game/players/running/CRunnersEntity.h"
#include "game/players/running/CRunnersIntention.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "platform/sys/atomic.h"

#include <cmath>

namespace {

// A blob's fetched bytes: exactly its stated size, and a view its check takes.
template <class Blob>
bool motionBlobArg(const paKernelArgs& a, const CJobBuffer& b, const char* what)
{
    // The size is read from the blob's own header, so the header must already be known to fit in
    // the buffer; movementInputsRoom checks that for the movement inputs.
    if (!a.statedSize(b, static_cast<const Blob*>(b.data)->getFetchSize(), what))
        return false;
    // fromFetched writes its reason here, and the fault joins it to the job's and the input's
    // names. The view it returns is only tested, since the kernels cast the buffer's data
    // themselves.
    char error[128];
    if (!Blob::fromFetched(b.data, uint32_t(b.size), error, int32_t(sizeof error)))
        return a.fault()->set("%s: %s: %s", a.jobName(), what, error);
    return true;
}

} // namespace

bool motionSetArg(const paKernelArgs& a, const CJobBuffer& b, const char* what)
{
    return motionBlobArg<CMotionSet>(a, b, what);
}

bool animUnitsArg(const paKernelArgs& a, const CJobBuffer& b, const char* what)
{
    return motionBlobArg<CAnimUnits>(a, b, what);
}

namespace {

// A movement pool's records and its name in faults; blobs have no records.
struct MovementInputInfo {
    // Zero for the motion set and the animation units. It is never used as a size, because
    // movementInputsArg sends those two kinds to their blob checks.
    int32_t elementSize;
    const char* what;
};
// Both movement checks take their names from here, so a fault calls an input the same whichever
// check finds it. A new kind of input needs a case here, and one in movementRecordsOf if it is a
// pool.
MovementInputInfo movementInputInfo(EMovementInput input)
{
    switch (input) {
    case EMovementInput::kPosition: return {int32_t(sizeof(CPositionInfo)), "the position pool"};
    case EMovementInput::kVelocity: return {int32_t(sizeof(CVelocityInfo)), "the velocity pool"};
    case EMovementInput::kCommittedCollect:
        return {int32_t(sizeof(CPlayerCommittedCollect)), "the committed collect pool"};
    case EMovementInput::kDerived: return {CDerivedAttributes::kFetchSize, "the derived attributes pool"};
    case EMovementInput::kAttributes: return {CMovementAttributes::kFetchSize, "the movement attributes pool"};
    case EMovementInput::kState: return {int32_t(sizeof(CMovementStateContext)), "the movement state pool"};
    case EMovementInput::kMotionSet: return {0, "the motion set"};
    case EMovementInput::kAnimUnits: return {0, "the animation units"};
    }
    // Reached only by a value that no case above lists.
    return {0, ""};
}

} // namespace

// Checks that each input in the run has room for its header, before any header is read. Entry i of
// the run is input first + i, so a run of seven starting at 3 covers inputs 3 to 9.
bool movementInputsRoom(const paKernelArgs& a, int32_t first, paMovementRun run)
{
    for (size_t i = 0; i < run.size(); ++i) {
        const CJobBuffer& b = a.in(first + int32_t(i));
        const char* what = movementInputInfo(run[i]).what;
        // The two blobs are checked for their header alone, because their full size is stated
        // inside it and is compared later by motionBlobArg.
        const bool ok = run[i] == EMovementInput::kMotionSet   ? a.headerRoom(b, CMotionSet::kHeaderSize, what)
                        : run[i] == EMovementInput::kAnimUnits ? a.headerRoom(b, CAnimUnits::kHeaderSize, what)
                                                               : a.poolRoom(b, what);
        if (!ok)
            return false;
    }
    return true;
}

// Second pass over the same run, now reading the headers: pools must hold records of the expected
// size, and blobs must match their stated size. It stops at the first input that fails.
bool movementInputsArg(const paKernelArgs& a, int32_t first, paMovementRun run)
{
    for (size_t i = 0; i < run.size(); ++i) {
        const CJobBuffer& b = a.in(first + int32_t(i));
        const MovementInputInfo info = movementInputInfo(run[i]);
        const bool ok = run[i] == EMovementInput::kMotionSet   ? motionSetArg(a, b, info.what)
                        : run[i] == EMovementInput::kAnimUnits ? animUnitsArg(a, b, info.what)
                                                               : a.pool(b, info.elementSize, info.what);
        if (!ok)
            return false;
    }
    return true;
}

// Gathers pointers to one player's records from the inputs of a run. Kinds that are not in the run
// leave their pointers null, so a caller may use only what its own run lists. On false the output
// may be partly filled and must not be used. The pointers lead into the job's buffers, so they
// hold no longer than those do.
bool movementRecordsOf(const paKernelArgs& a, int32_t first, paMovementRun run, const CMovementConfig* config,
                       uint8_t id, float factor, paMovementRecords* out)
{
    *out = paMovementRecords{paTimeToReachPlayer{nullptr, nullptr, nullptr, config, nullptr, nullptr, nullptr, factor},
                             nullptr, nullptr};
    paTimeToReachPlayer& p = out->player;
    for (size_t i = 0; i < run.size(); ++i) {
        void* data = a.in(first + int32_t(i)).data;
        // The motion set and animation units are shared by all players. They are not id pools, so
        // they have to be taken out before the lookup by id below.
        if (run[i] == EMovementInput::kMotionSet) {
            p.motions = static_cast<const CMotionSet*>(data);
            continue;
        }
        if (run[i] == EMovementInput::kAnimUnits) {
            p.units = static_cast<const CAnimUnits*>(data);
            continue;
        }
        const void* record = static_cast<CIdPool*>(data)->find(id);
        // One missing record is enough to give up on the player, since the callers follow these
        // pointers without testing them.
        if (!record)
            return false;
        switch (run[i]) {
        case EMovementInput::kPosition: p.position = static_cast<const CPositionInfo*>(record); break;
        case EMovementInput::kVelocity: p.velocity = static_cast<const CVelocityInfo*>(record); break;
        case EMovementInput::kCommittedCollect:
            out->committed = static_cast<const CPlayerCommittedCollect*>(record);
            break;
        case EMovementInput::kDerived: out->derived = static_cast<const CDerivedAttributes*>(record); break;
        case EMovementInput::kAttributes: p.attributes = static_cast<const CMovementAttributes*>(record); break;
        case EMovementInput::kState: p.state = static_cast<const CMovementStateContext*>(record); break;
        // The two blob kinds were dealt with above and do not get this far.
        default: break;
        }
    }
    return true;
}

namespace {

// ---- paPlayerMovementAttributesUpdate_job_

bool movementAttributesShape(const paKernelArgs& a)
{
    // Five inputs and one output. The output is a copy of input 4 with changes, so copyStep checks
    // the two buffers against each other.
    return a.counts(5, 1) && a.sidePairRoom(a.in(0), "the side pair of player lists") &&
           a.poolRoom(a.in(1), "the current attributes pool") && a.poolRoom(a.in(2), "the derived attributes pool") &&
           a.record(a.in(3), CMovementRangesConfig::kFetchSize, "the movement ranges") &&
           a.poolRoom(a.in(4), "the movement attributes pool") &&
           a.copyStep(a.in(4), a.out(0), "the movement attributes output");
}

bool movementAttributesContents(const paKernelArgs& a)
{
    // The lists are checked first, then the pools. The movement ranges do not appear here because
    // they are a plain record whose size the shape check has settled.
    if (!knowledgeSideListsArg(a, a.in(0), "the side pair of player lists"))
        return false;
    return a.pool(a.in(1), int32_t(sizeof(CAttributes)), "the current attributes pool") &&
           a.pool(a.in(2), CDerivedAttributes::kFetchSize, "the derived attributes pool") &&
           a.pool(a.in(4), CMovementAttributes::kFetchSize, "the movement attributes pool");
}

void movementAttributesKernel(const paKernelArgs& a)
{
    // The copy comes first, so that a player the update does not write keeps his earlier record.
    // Done after the update, it would overwrite the new values.
    paKernelArgs::copyOver(a.in(4), a.out(0));
    // The update takes the two lists as an array of pointers, so the side pair is split into its
    // two elements here.
    const CIdList* sides[2] = {&knowledgeSideElement<const CIdList>(a.in(0), 0),
                               &knowledgeSideElement<const CIdList>(a.in(0), 1)};
    updatePlayersMovementAttributes(sides, *static_cast<CIdPool*>(a.in(1).data), *static_cast<CIdPool*>(a.in(2).data),
                                    *static_cast<const CMovementRangesConfig*>(a.in(3).data),
                                    *static_cast<CIdPool*>(a.out(0).data));
}

// ---- paRunningKnowledge_job_

bool runningKnowledgeShape(const paKernelArgs& a)
{
    // Nine inputs and no output: the result goes straight into the running knowledge pool, which
    // is named as input 8 and reached through parameter 1.
    return a.counts(9, 0) && a.record(a.in(0), paFetchSizeOf<CBoundaryConfig>(), "the boundary") &&
           a.record(a.in(1), CIdList::kFetchSize, "the player list") &&
           a.record(a.in(2), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.poolRoom(a.in(3), "the position pool") && a.poolRoom(a.in(4), "the fourth input's pool") &&
           a.poolRoom(a.in(5), "the derived attributes pool") &&
           a.record(a.in(6), CRunnersEntity::kFetchSize, "the runners") &&
           a.record(a.in(7), CRunnersIntention::kFetchSize, "the runners' intention") &&
           a.poolAlias(8, "the running knowledge pool") && a.poolParam(1, 8, "the running knowledge pool");
}

bool runningKnowledgeContents(const paKernelArgs& a)
{
    // The boundary, the rules, the runners and their intention are records of fixed size and were
    // settled by the shape check. What is left are the buffers that describe their own contents:
    // the list and the pools.
    return knowledgeIdListArg(a, a.in(1), "the player list") &&
           a.pool(a.in(3), int32_t(sizeof(CPositionInfo)), "the position pool") &&
           a.pool(a.in(4), -1, "the fourth input's pool") &&
           a.pool(a.in(5), CDerivedAttributes::kFetchSize, "the derived attributes pool") &&
           a.aliasedPool(1, CRunningKnowledge::kFetchSize, "the running knowledge pool");
}

void runningKnowledgeKernel(const paKernelArgs& a)
{
    // Parameter 0 picks the entry of the player list, so one call handles one batter.
    const uint8_t id = knowledgeListedId(a.in(1), a.param(0));
    auto* record = paFindPoolRecord<CRunningKnowledge>(a.paramPool(1), id);
    const auto* position = paFindPoolRecord<CPositionInfo>(static_cast<CIdPool*>(a.in(3).data), id);
    const auto* derived = paFindPoolRecord<CDerivedAttributes>(static_cast<CIdPool*>(a.in(5).data), id);
    // A player without a record in one of the three pools is passed over, and any running
    // knowledge he already has stays as it was.
    if (!record || !position || !derived)
        return;
    computeRunningKnowledge(id, *static_cast<const CBoundaryConfig*>(a.in(0).data),
                            *static_cast<const CRuleDict*>(a.in(2).data), *position, *derived,
                            *static_cast<const CRunnersEntity*>(a.in(6).data),
                            *static_cast<const CRunnersIntention*>(a.in(7).data), record);
}

// ---- paTeamRunningKnowledge_job_

bool teamRunningKnowledgeShape(const paKernelArgs& a)
{
    // The previous team record is an input of its own and the output starts as its copy, so both
    // must have the size of the same record.
    return a.counts(3, 1) && a.record(a.in(0), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.poolRoom(a.in(1), "the running knowledge pool") &&
           a.record(a.in(2), CTeamRunningKnowledge::kFetchSize, "the previous team running knowledge") &&
           a.copyStep(a.in(2), a.out(0), "the team running knowledge");
}

bool teamRunningKnowledgeContents(const paKernelArgs& a)
{
    return a.pool(a.in(1), CRunningKnowledge::kFetchSize, "the running knowledge pool");
}

void teamRunningKnowledgeKernel(const paKernelArgs& a)
{
    // Starts from the previous record, so a field that the computation leaves alone keeps its last
    // value.
    paKernelArgs::copyOver(a.in(2), a.out(0));
    computeTeamRunningKnowledge(*static_cast<const CRuleDict*>(a.in(0).data), *static_cast<CIdPool*>(a.in(1).data),
                                static_cast<CTeamRunningKnowledge*>(a.out(0).data));
}

// ---- paTimeToReachStumps_job_

volatile int64_t g_timeToReachStumpsCalls = 0;

// Inputs 3 to 9.
constexpr EMovementInput kTimeToStumpsMovement[] = {
    EMovementInput::kPosition, EMovementInput::kVelocity,  EMovementInput::kDerived,   EMovementInput::kAttributes,
    EMovementInput::kState,    EMovementInput::kMotionSet, EMovementInput::kAnimUnits,
};

// The twelve inputs are three fixed records, the seven movement inputs, the rules, and the pool
// that is written. The 3 given to movementInputsRoom has to agree with the order of
// kTimeToStumpsMovement and with the same 3 in the contents check and the kernel.
bool timeToStumpsShape(const paKernelArgs& a)
{
    return a.counts(12, 0) && a.record(a.in(0), paFetchSizeOf<CBoundaryConfig>(), "the boundary") &&
           a.record(a.in(1), CIdList::kFetchSize, "the player list") &&
           a.record(a.in(2), CMovementConfig::kFetchSize, "the movement configuration") &&
           movementInputsRoom(a, 3, kTimeToStumpsMovement) &&
           a.record(a.in(10), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.poolAlias(11, "the time-to-stumps pool") && a.poolParam(1, 11, "the time-to-stumps pool");
}

// movementInputsArg reads sizes out of the blob headers, so this check depends on the shape check
// having passed.
bool timeToStumpsContents(const paKernelArgs& a)
{
    return knowledgeIdListArg(a, a.in(1), "the player list") && movementInputsArg(a, 3, kTimeToStumpsMovement) &&
           a.aliasedPool(1, CTimeToReachStumpsKnowledge::kFetchSize, "the time-to-stumps pool");
}

// The four speeds' times to the stumps at `stumps`.
vec4 timeToStumpsAtSpeeds(const paTimeToReachPlayer& player, const CDerivedAttributes& speeds, vec2 stumps,
                          int32_t* counter)
{
    // The direction of arrival is the unit vector from the player to the stumps. From (3, 6) to
    // (0, 10) the difference is (-3, 4), the length 5 and the direction (-0.6, 0.8).
    const vec2 from = player.position->position;
    const vec2 d(stumps.x - from.x, stumps.y - from.y);
    vec2 way = player.position->facing;
    // A player standing exactly on the stumps has no direction to them, and dividing by a length
    // of 0 would give not-a-number values; he keeps the way he is facing.
    if (d.x != 0.0f || d.y != 0.0f) {
        const float length = std::sqrt(d.x * d.x + d.y * d.y);
        way = vec2(d.x / length, d.y / length);
    }
    // The components run from slowest gait to fastest: x walk, y jog, z run, w sprint. Readers of
    // the stored times depend on this order.
    return vec4(timeToReachBasic(player, stumps, way, speeds.walk_speed, counter),
                timeToReachBasic(player, stumps, way, speeds.jog_speed, counter),
                timeToReachBasic(player, stumps, way, speeds.run_speed, counter),
                timeToReachBasic(player, stumps, way, speeds.sprint_speed, counter));
}

void timeToStumpsKernel(const paKernelArgs& a)
{
    const CRuleDict& rules = *static_cast<const CRuleDict*>(a.in(10).data);
    // With neither side active nothing is computed, and the times from an earlier step stay in the
    // record.
    if (!knowledgeRuleFlag(rules, "battingActive") && !knowledgeRuleFlag(rules, "fieldingActive"))
        return;
    const uint8_t id = knowledgeListedId(a.in(1), a.param(0));
    auto* record = paFindPoolRecord<CTimeToReachStumpsKnowledge>(a.paramPool(1), id);
    paMovementRecords m;
    // The record is tested first, so the lookup in the movement pools is skipped for a player who
    // has nowhere to store a result. The factor 1 is handed on as part of the player's inputs.
    if (!record || !movementRecordsOf(a, 3, kTimeToStumpsMovement, static_cast<const CMovementConfig*>(a.in(2).data),
                                      id, 1.0f, &m))
        return;
    // The pitch is centred on the origin along y, so the stumps lie half its length away at x = 0.
    // With a length of 20 and strikerEnd 1, the striker's stumps are at (0, 10) and the
    // non-striker's at (0, -10); strikerEnd -1 swaps them.
    const float h = static_cast<const CBoundaryConfig*>(a.in(0).data)->pitchLength * 0.5f;
    const float e = knowledgeRuleNumber(rules, "strikerEnd", 0.0f);
    const vec2 strikerStumps(0.0f, e >= 0.0f ? h : -h);
    const vec2 nonStrikerStumps(0.0f, -e >= 0.0f ? h : -h);
    // Both calls count into this local, and the shared total is touched once at the end. The
    // atomic add keeps counts from being lost when several of these jobs run at the same time.
    int32_t counter = 0;
    record->strikerEndTimes = timeToStumpsAtSpeeds(m.player, *m.derived, strikerStumps, &counter);
    record->nonStrikerEndTimes = timeToStumpsAtSpeeds(m.player, *m.derived, nonStrikerStumps, &counter);
    plat::interlockedAdd(&g_timeToReachStumpsCalls, int64_t(counter));
}

} // namespace

// Reads the running total, which nothing here sets back to zero; for the count of one step, take
// the difference between two readings.
int64_t timeToReachStumpsCalls() { return plat::atomicLoad(&g_timeToReachStumpsCalls); }

// The template arguments are in the order shape check, contents check, kernel. The kernels rely on
// both checks, so a change to a kernel's inputs has to be made in all three functions.
paJobType g_playerMovementAttributesUpdateJobType =
    paKernelJobType<movementAttributesShape, movementAttributesContents, movementAttributesKernel>(
        kPlayerMovementAttributesUpdateJobName);
paJobType g_runningKnowledgeJobType =
    paKernelJobType<runningKnowledgeShape, runningKnowledgeContents, runningKnowledgeKernel>(kRunningKnowledgeJobName);
paJobType g_teamRunningKnowledgeJobType =
    paKernelJobType<teamRunningKnowledgeShape, teamRunningKnowledgeContents, teamRunningKnowledgeKernel>(
        kTeamRunningKnowledgeJobName);
paJobType g_timeToReachStumpsJobType =
    paKernelJobType<timeToStumpsShape, timeToStumpsContents, timeToStumpsKernel>(kTimeToReachStumpsJobName);
