#pragma once
// The role knowledge kernels of a step, in the order the scripts run them:
//
// "paPlayerWillGetHitKnowledge_job_", one per player (parameter 0: his place
// in list 1): 0 CTimeKnowledge; 1 CIdList of players; 2 CIdList of the
// players to evaluate; 3 the CDerivedAttributes pool; 4 his CPositionInfo;
// 5 CBallKnowledge; 6 CBallKnowledgeConfig. Output: his
// CPlayerWillGetHitKnowledge.
//
// "paPlayerBackupKnowledge_job_", one per fielder (parameter 0: his place in
// list 1; parameter 1: the output pool, bound as input 12): 0
// CFielderSelectionKnowledgeConfig; 1 CIdList; 2 CMovementConfig; 3
// CBackupKnowledge; 4 to 7 the CPositionInfo, CVelocityInfo,
// CMovementAttributes and CMovementStateContext pools; 8 CMotionSet; 9
// CAnimUnits; 10 CBoundaryConfig; 11 the rule dictionary; 12 the
// CPlayerBackupKnowledge pool's header.
//
// Three side jobs, each writing one side pair of CFielderCostKnowledge after
// copying its last input (the previous pair) over it; they share the pair, so
// they run one after another, each taking the previous one's output:
//   "paTeamFielderKnowledge_job_" (primary and secondary fielders): 0
//   CFielderSelectionKnowledgeConfig; 1 CTimeKnowledge; 2 the rule
//   dictionary; 3 the side pairs of CIdList; 4 the side pairs of
//   CTeamBallWaitKnowledge; 5 the CPlayerCommittedCollect pool; 6 the
//   CPositionInfo pool; 7 to 9 pools only checked; 10 CMotionSet; 11
//   CAnimUnits; 12 CBallKnowledge; 13 a pool only checked; 14 the previous pair.
//   "paTeamStumpGuardKnowledge_job_" (the stump guards): 0 CBoundaryConfig; 1
//   CFielderSelectionKnowledgeConfig; 2 the rule dictionary; 3 the side pairs
//   of CIdList; 4 CMovementConfig; 5 to 8 the CPositionInfo, CVelocityInfo,
//   CMovementAttributes and CMovementStateContext pools; 9 CMotionSet; 10
//   CAnimUnits; 11 a pool only checked; 12 the previous pair.
//   "paTeamBackupKnowledge_job_" (the stump backups): 0
//   CFielderSelectionKnowledgeConfig; 1 the rule dictionary; 2 the side pairs
//   of CIdList; 3 a pool only checked; 4 the CPlayerBackupKnowledge pool; 5
//   the previous pair.
//
// A player without a record in a pool a kernel reads is skipped; without a
// "fieldingSide" of 1 or 2 the side jobs keep the copy.
#include "engine/core/jobs/paJob.h"

constexpr const char* kPlayerWillGetHitKnowledgeJobName = "paPlayerWillGetHitKnowledge_job_";
constexpr const char* kPlayerBackupKnowledgeJobName = "paPlayerBackupKnowledge_job_";
constexpr const char* kTeamFielderKnowledgeJobName = "paTeamFielderKnowledge_job_";
constexpr const char* kTeamStumpGuardKnowledgeJobName = "paTeamStumpGuardKnowledge_job_";
constexpr const char* kTeamBackupKnowledgeJobName = "paTeamBackupKnowledge_job_";

extern paJobType g_playerWillGetHitKnowledgeJobType;
extern paJobType g_playerBackupKnowledgeJobType;
extern paJobType g_teamFielderKnowledgeJobType;
extern paJobType g_teamStumpGuardKnowledgeJobType;
extern paJobType g_teamBackupKnowledgeJobType;
