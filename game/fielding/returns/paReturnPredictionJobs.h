#pragma once
// The fielding side's two predictions about a struck ball. No parameters;
// one instance each.
//
// "paScorePrediction_job_": 0 a record of CTimeKnowledge's size (not read),
//   1 CBoundaryConfig, 2 CCleanHitInfo, 3 the ball's CBallTrajectory (its own
//   header's size), 4 CRuleDict, 5 CFielderSelectionKnowledge, 6 the previous
//   CScorePredictionKnowledge; output 0 the CScorePredictionKnowledge (input
//   6 copied over it first).
// "paBallReturnKnowledge_job_": 0 a record of CTimeKnowledge's size (not
//   read), 1 CBoundaryConfig, 2 CThrowConfig, 3 CBallKnowledge, 4
//   CTimeKnowledge, 5 CRuleDict, 6 CBallInfo, 7 the CDerivedAttributes pool,
//   8 the CPositionInfo pool, 9 a record of CTimeKnowledge's size (not read),
//   10 any input (neither checked nor read), 11 the previous
//   CBallStumpKnowledge, 12 the side pair of CTeamBallWaitKnowledge, 13 the
//   side pair of player lists, 14 the CPlayerBallCollectDistanceKnowledge
//   pool, 15 the CPlayerCommittedCollect pool; output 0 the
//   CBallStumpKnowledge (input 11 copied over it first), to whose ring it
//   adds at most one return-time entry per 0.0333 s.
#include "engine/core/jobs/paJob.h"
#include "engine/core/time/paTime.h"

#include <cstdint>

class CBallTrajectory;
class CIdPool;
class CRuleDict;
struct CBallInfo;
struct CBallKnowledge;
struct CBallStumpKnowledge;
struct CBoundaryConfig;
struct CCleanHitInfo;
struct CFielderSelectionKnowledge;
class CIdList;
struct CScorePredictionKnowledge;
struct CTeamBallWaitKnowledge;
struct CThrowConfig;

constexpr const char* kScorePredictionJobName = "paScorePrediction_job_";
constexpr const char* kBallReturnKnowledgeJobName = "paBallReturnKnowledge_job_";

// Writes all five flags: all false unless the fielding is active, the ball
// is live and the hit was clean.
void computeScorePrediction(const CBoundaryConfig& ground, const CCleanHitInfo& clean, const CBallTrajectory& ring,
                            const CRuleDict& rules, const CFielderSelectionKnowledge& selection,
                            CScorePredictionKnowledge* out);

struct paBallReturnInputs {
    const CBoundaryConfig* ground;
    const CThrowConfig* throws;
    const CBallKnowledge* path;
    Time now;
    const CRuleDict* rules;
    const CBallInfo* ball;
    CIdPool* attributes; // CDerivedAttributes
    CIdPool* positions;  // CPositionInfo
    // The fielding side's waits and players; null when the rules name no
    // fielding side.
    const CTeamBallWaitKnowledge* waits;
    const CIdList* players;
    CIdPool* collects;  // CPlayerBallCollectDistanceKnowledge
    CIdPool* committed; // CPlayerCommittedCollect
};

// Adds one return-time entry to out's ring when one is due and some estimate
// gives both ends; true when it added one.
bool computeBallReturn(const paBallReturnInputs& in, CBallStumpKnowledge* out);

extern paJobType g_scorePredictionJobType;
extern paJobType g_ballReturnKnowledgeJobType;
