#pragma once
// The per-fielder knowledge jobs of the ball's path, one job per fielder,
// each writing only its fielder's record. Parameter word 0 is the fielder's
// position in the player list, except for the collect job, whose word 0 is
// his id (negative: none). The path, interception and wait jobs write a
// slot of the pool that word 1 addresses, found through that pool's header
// alone (bound by addIdPoolAliasInput, the last input).
//
// "paPlayerBallPathKnowledge_job_": 0 CBallKnowledge, 1 the player list
//   (CIdList), 2 the CPositionInfo pool, 3 the CPlayerBallPathKnowledge
//   pool's header.
// "paPlayerBallCollectDistanceKnowledge_job_": word 1 x 1e-7 is the time to
//   reach's factor; output 0 the fielder's CPlayerBallCollectDistanceKnowledge.
//   Inputs 0 CTimeKnowledge, 1 CBallKnowledge, 2 CBallInfo, 3 the player
//   list, 4 CMovementConfig, 5 to 10 the pools of CPositionInfo,
//   CVelocityInfo, CPlayerCommittedCollect, CDerivedAttributes,
//   CMovementAttributes and CMovementStateContext, 11 the CMotionSet's and
//   12 the CAnimUnits' fetched bytes, 13 CRuleDict, 14
//   CFielderSelectionKnowledge. Only for the primary and backup fielder.
// "paPlayerBallInterceptionKnowledge_job_": 0 CTimeKnowledge, 1
//   CBallKnowledge, 2 CBallInfo, 3 the player list, 4 the side pair of
//   player lists, 5 CMovementConfig, 6 to 11 the pools as above, 12 and 13
//   the motion blobs, 14 CRuleDict, 15 the CPlayerBallInterceptionKnowledge
//   pool's header.
// "paPlayerBallWaitKnowledge_job_": 0 CTimeKnowledge, 1 CBoundaryConfig, 2
//   CBallKnowledge, 3 CRuleDict, 4 the player list, 5 the side pair of
//   player lists, 6 the CPlayerBallInterceptionKnowledge pool, 7 the
//   CPlayerBallWaitKnowledge pool's header.
//
// Decided here: a fielder without a record in the pool a job writes is
// skipped (nothing written); one without a record in a pool it reads gets
// an empty record. A "fieldingSide" other than 1 or 2 is no fielding side
// (an empty record). The wait job counts the interception entries beyond a
// fielder's list as not computed, and a fielder without an interception
// record gets an empty record.
#include "engine/core/jobs/paJob.h"

#include <cstdint>

constexpr const char* kPlayerBallPathKnowledgeJobName = "paPlayerBallPathKnowledge_job_";
constexpr const char* kPlayerBallCollectDistanceKnowledgeJobName = "paPlayerBallCollectDistanceKnowledge_job_";
constexpr const char* kPlayerBallInterceptionKnowledgeJobName = "paPlayerBallInterceptionKnowledge_job_";
constexpr const char* kPlayerBallWaitKnowledgeJobName = "paPlayerBallWaitKnowledge_job_";

extern paJobType g_playerBallPathKnowledgeJobType;
extern paJobType g_playerBallCollectDistanceKnowledgeJobType;
extern paJobType g_playerBallInterceptionKnowledgeJobType;
extern paJobType g_playerBallWaitKnowledgeJobType;

// The time-to-reach evaluations of the collect and interception jobs so
// far: each job counts its own and adds them once as it ends. For the tests'
// and the benchmark's per-step figures; nothing in the simulation reads it.
int64_t playerBallTimeToReachCalls();
