#pragma once
// "paFielderSelection_job_": once a step for the fielding side, hands out the
// six roles (primary and secondary fielder, a stump guard and a backup at
// each end) from the side's cost lists, greedily in a configured order, with
// a bonus that keeps a role with its previous holder so that roles do not
// flicker; then where the ball will be fielded and whether the backup should
// support the primary fielder. Writes one CFielderSelectionKnowledge.
//
// Inputs: 0 CFielderSelectionKnowledgeConfig; 1 CTimeKnowledge (the step's
// time); 2 the rule dictionary; 3 CBallInfo; 4 a pool whose records' first
// byte is the player's raised-bonus flag; 5 a pool whose records' first
// float is the player's base cost; 6 the side pairs of CFielderCostKnowledge;
// 7 the previous CFielderSelectionKnowledge; 8 CBallKnowledge; 9 the side
// pairs of CTeamBallWaitKnowledge; 10 the CPlayerCommittedCollect pool; 11 the
// CPositionInfo pool; 12 CBoundaryConfig. Output: the new record. Inputs 8
// to 12 are checked after the assignment: a dead ball or inactive fielding
// never reads them.
#include "engine/core/jobs/paJob.h"

constexpr const char* kFielderSelectionJobName = "paFielderSelection_job_";
extern paJobType g_fielderSelectionJobType;
