#pragma once
// "paFielderBallPrediction_job_" weighs one strike of a CBattingKnowledge
// against its predicted trajectory: time in the air, a possible six or four,
// the striker's own stumps, and for each fielder of the fielding side the
// earliest sample he can reach, whether that is a catch, and the time the
// ball then takes to come back. It writes the strike's prediction fields
// and marks it complete, once its shot direction is chosen.
//
// Word 0: the strike's 0-based index; word 1: the address of the
// CBattingKnowledge bound as input 15 (it writes through it). Inputs: 0
// CTimeKnowledge, 1 CBallKnowledgeConfig, 2 CBoundaryConfig, 3 CThrowConfig,
// 4 CRuleDict, 5 the predicted trajectory ring, 6 the side pair of player
// lists, 7 the CPositionInfo, 8 CVelocityInfo and 9 CMovementStateContext
// pools, 10 the CMotionSet's and 11 the CAnimUnits' fetched bytes, 12 the
// CMovementAttributes pool, 13 CMovementConfig, 14 the CDerivedAttributes
// pool, 15 CBattingKnowledge, 16 the CPlayerFieldingPosition pool.
//
// A fielder without a record in any pool, and a "fieldingSide" other than 1
// or 2, are skipped; the close catchers and the keeper are left out, and a
// fielder without a position counts for the catch only.
constexpr const char* kFielderBallPredictionJobName = "paFielderBallPrediction_job_";

class paJobType;
extern paJobType g_fielderBallPredictionJobType;
