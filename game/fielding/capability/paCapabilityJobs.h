#pragma once
// The player-capability kernels, each with its push check (paKernelArgs):
//
// "paPlayerMovementAttributesUpdate_job_": inputs 0 the side pair of the
//   two sides' CIdLists, 1 the current CAttributes pool, 2 the
//   CDerivedAttributes pool, 3 CMovementRangesConfig, 4 the previous
//   CMovementAttributes pool; output 0 the CMovementAttributes pool (its
//   input 4 copied over first). Every listed player's record is rewritten
//   (paMovementAttributesUpdate.h); one missing from a pool is skipped.
//
// "paRunningKnowledge_job_": one per listed player, parameter 0 the index i
//   in the list, parameter 1 the CRunningKnowledge pool's address. Inputs 0
//   CBoundaryConfig, 1 the CIdList, 2 the rule dictionary, 3 the
//   CPositionInfo pool, 4 a pool only checked, 5 the CDerivedAttributes
//   pool, 6 CRunnersEntity, 7 CRunnersIntention, 8 the CRunningKnowledge
//   pool's header bound with addIdPoolAliasInput. Writes the i-th player's
//   record in place (paRunningKnowledge.h).
//
// "paTeamRunningKnowledge_job_": inputs 0 the rule dictionary, 1 the
//   CRunningKnowledge pool, 2 the previous CTeamRunningKnowledge; output 0
//   CTeamRunningKnowledge, a copy of input 2 first. Runs after the
//   per-player jobs.
//
// "paTimeToReachStumps_job_": one per listed player, parameters as the
//   running job's, the pool one of CTimeToReachStumpsKnowledge. Inputs 0
//   CBoundaryConfig, 1 the CIdList, 2 CMovementConfig, 3 to 7 the pools of
//   CPositionInfo, CVelocityInfo, CDerivedAttributes, CMovementAttributes
//   and CMovementStateContext, 8 the CMotionSet's and 9 the CAnimUnits'
//   fetched bytes (each its own stated fetch size), 10 the rule dictionary,
//   11 the pool's header bound with addIdPoolAliasInput. When batting or
//   fielding is active, the player's times to both sets of stumps at his
//   walk, jog, run and sprint speeds.
//
// The animation blobs come to a job as the bytes up to their stated fetch
// size (getFetchSize), checked as CMotionSet::fromFetched and
// CAnimUnits::fromFetched check them, by the push check and by the kernel.
// A player without a record in a pool the job reads or writes is skipped,
// and an index outside the list does nothing.
//
// The capability folder: the time to reach (paTimeToReach.h, with its Lua
// globals, and here the movement inputs of the kernels that take it); the
// attribute update kernel (paPlayerAttributeUpdateJob.h); these
// movement-attribute, running-knowledge and time-to-stumps kernels over their
// computations (paMovementAttributesUpdate.h, paRunningKnowledge.h);
// CRunningKnowledge, CTeamRunningKnowledge, CRunnersPositionInfo;
// CPlayerAttributeModifierProcess; CAttributeFitness, CFitnessRange;
// CAssigner.
#include "engine/core/jobs/paJob.h"
#include "game/fielding/capability/paTimeToReach.h"

#include <cstdint>
#include <span>

constexpr const char* kPlayerMovementAttributesUpdateJobName = "paPlayerMovementAttributesUpdate_job_";
constexpr const char* kRunningKnowledgeJobName = "paRunningKnowledge_job_";
constexpr const char* kTeamRunningKnowledgeJobName = "paTeamRunningKnowledge_job_";
constexpr const char* kTimeToReachStumpsJobName = "paTimeToReachStumps_job_";

class paKernelArgs;

// The motion set's and the animation units' fetched bytes as a job's
// argument (contents): exactly their stated fetch size, and a view their
// check takes.
bool motionSetArg(const paKernelArgs& args, const CJobBuffer& b, const char* what);
bool animUnitsArg(const paKernelArgs& args, const CJobBuffer& b, const char* what);

// The movement inputs of the kernels that take the time to reach: the pools
// of CPositionInfo, CVelocityInfo, CPlayerCommittedCollect,
// CDerivedAttributes, CMovementAttributes and CMovementStateContext, and the
// motion set's and animation units' fetched bytes. Each is checked, named in
// faults and read the same wherever a kernel puts it; a kernel lists its run
// of them once, in input order from input `first`, for its shape, its
// contents and its reads.
enum class EMovementInput : uint8_t {
    kPosition,
    kVelocity,
    kCommittedCollect,
    kDerived,
    kAttributes,
    kState,
    kMotionSet,
    kAnimUnits,
};
using paMovementRun = std::span<const EMovementInput>;

// Shape: room for each pool's and each blob's header. Contents: each pool of
// its records, each blob as motionSetArg and animUnitsArg. In run order.
bool movementInputsRoom(const paKernelArgs& args, int32_t first, paMovementRun run);
bool movementInputsArg(const paKernelArgs& args, int32_t first, paMovementRun run);

// One player's records from a checked run: the time to reach's player (with
// the configuration and factor given), and his derived attributes and
// committed collect. A pointer is null when the run lists no such input;
// false when a pool the run lists holds no record of his.
struct CDerivedAttributes;
struct CPlayerCommittedCollect;
struct paMovementRecords {
    paTimeToReachPlayer player;
    const CDerivedAttributes* derived;
    const CPlayerCommittedCollect* committed;
};
bool movementRecordsOf(const paKernelArgs& args, int32_t first, paMovementRun run, const CMovementConfig* config,
                       uint8_t id, float factor, paMovementRecords* out);

extern paJobType g_playerMovementAttributesUpdateJobType;
extern paJobType g_runningKnowledgeJobType;
extern paJobType g_teamRunningKnowledgeJobType;
extern paJobType g_timeToReachStumpsJobType;

// The time-to-reach evaluations of every time-to-stumps job so far: each job
// counts its own and adds them once as it ends. For the benchmark's per-step
// figure (the difference over a step); nothing in the simulation reads it.
int64_t timeToReachStumpsCalls();
