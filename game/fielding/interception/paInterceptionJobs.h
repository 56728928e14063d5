#pragma once
// The interception jobs: each fielder's ways of taking the ball, then the
// side's choice among them.
//
// "paInterceptionKnowledge_job_", one per fielder: parameter word 0 is the
// fielder's position in the player list (input 0). Inputs 0 the player
// list, 1 the players whose attempts are refreshed (CIdList each), then the
// fielder's 2 CPositionInfo, 3 CPlayerGatherKnowledge, 4 CReflexQueryResult,
// 5 CReflexBestResult, 6 CInterceptInfo, then 7 CBallKnowledge (its size
// alone), 8 CBallInfo, 9 CSetCatchName, 10 CTimeKnowledge, 11 the fielder's
// previous CPlayerInterceptionKnowledge; output 0 his CPlayerInterceptionKnowledge
// (input 11 copied over it first). A fielder outside input 1 keeps his
// previous record.
//
// "paInterceptionArbitration_job_", one for the side: inputs 0
// CTimeKnowledge (not read), 1 the fielders (CIdList), 2 CBallInfo, 3 the
// rules (CRuleDict: "bowlerId", "keeperId"), 4 the pool of
// CPlayerInterceptionKnowledge; output 0 that pool (input 4 copied over it
// first), of which it only sets `blocked` flags.
//
// Decided here: the set catch counts the ball as low by its height (not its
// ground z); a fielder without a record in the arbitrated pool offers no
// attempt.
#include "engine/core/jobs/paJob.h"

#include <cstdint>

class CIdList;
class CIdPool;
class CRuleDict;
struct CBallInfo;

constexpr const char* kInterceptionKnowledgeJobName = "paInterceptionKnowledge_job_";
constexpr const char* kInterceptionArbitrationJobName = "paInterceptionArbitration_job_";

extern paJobType g_interceptionKnowledgeJobType;
extern paJobType g_interceptionArbitrationJobType;

// Attempts nearer to a better one than this (metres, ground) are ruled out
// by it where the rules say "near".
constexpr float kInterceptionBlockingDistance = 5.0f;

// The arbitration over a pool whose header was checked: ranks the valid
// attempts of the listed fielders and sets `blocked` on those a better one
// rules out.
void arbitrateInterceptions(const CIdList& fielders, const CBallInfo& ball, const CRuleDict& rules, CIdPool* pool);
