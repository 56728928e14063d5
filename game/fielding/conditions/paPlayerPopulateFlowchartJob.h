#pragma once
// "paPlayerPopulateFlowchart_job_": once a step, clears the mask of every
// player of both sides and sets the player conditions 15 to 97
// (CPlayerFlowchart) from the match records and the fielding knowledge.
//
// Inputs (0-based): 0 CTimeKnowledge (its time is now); 1
// CPlayerFlowchartConfig; 2 CBallConfig; 3 CBoundaryConfig; 4 the side pair
// of player lists (CIdList); 5 CBallInfo; 6 CBallStumpKnowledge; 7 the rules
// "ruleEntity"; 8 CRunnersEntity; 9 CStumpsEntity; 10 CEncourageEntity; 11
// CRunnersIntention; 12 the CPositionInfo pool; 13 the CVelocityInfo pool;
// 14 the CPlayerFieldingPosition pool; 15 a pool of records that begin with
// the player's input time (a Time, such as CTimeKnowledge); 16 to 21 the
// CIdSets encourage, celebrate, flinch, disappoint, appeal and reset; 22 the
// CPlayerWillGetHitKnowledge pool; 23 CBowlingEntity; 24 CBattingEntity; 25
// CAppealEntity; 26 CCatchBallEntity; 27 and 28 two side pairs of any
// elements (not read); 29 CBallKnowledge; 30 CFielderSelectionKnowledge; 31
// the mask pool (CFlowchartMask). Output: the mask pool, copied from input
// 31 and recomputed for each listed player who has a mask there.
//
// A player without a record in a per-player pool has the conditions that
// need it left clear; masks of ids in neither list keep their bits.
#include "engine/core/jobs/paJob.h"

#include <cstdint>

constexpr const char* kPlayerPopulateFlowchartJobName = "paPlayerPopulateFlowchart_job_";
constexpr int32_t kPlayerPopulateFlowchartInputs = 32;

extern paJobType g_playerPopulateFlowchartJobType;
