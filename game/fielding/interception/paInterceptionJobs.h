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

#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"

class CIdList;
class CIdPool;
class CRuleDict;
struct CBallInfo;
struct CInterceptInfo;
struct CPlayerGatherKnowledge;
struct CPlayerInterceptionKnowledge;
struct CReflexBestResult;
struct CReflexQueryResult;

constexpr const char* kInterceptionKnowledgeJobName = "paInterceptionKnowledge_job_";
constexpr const char* kInterceptionArbitrationJobName = "paInterceptionArbitration_job_";

extern paJobType g_interceptionKnowledgeJobType;
extern paJobType g_interceptionArbitrationJobType;

// Attempts nearer to a better one than this (metres, ground) are ruled out
// by it where the rules say "near".
constexpr float kInterceptionBlockingDistance = 5.0f;

// What one fielder's attempts are refreshed from: his ground position, his
// gather, reflex and intercept records, the ball, the set-catch animation's
// name and the step's time.
struct CInterceptionSources {
    vec2 position;
    const CPlayerGatherKnowledge* gather = nullptr;
    const CReflexQueryResult* reflexQuery = nullptr;
    const CReflexBestResult* reflexBest = nullptr;
    const CInterceptInfo* intercept = nullptr;
    const CBallInfo* ball = nullptr;
    uint32_t setCatchName = 0;
    Time now;
};

// The interception knowledge job's update of one fielder's record (already
// holding his previous state).
void updateInterceptionKnowledge(uint8_t playerId, const CInterceptionSources& sources,
                                 CPlayerInterceptionKnowledge* knowledge);

// The arbitration over a pool whose header was checked: ranks the valid
// attempts of the listed fielders and sets `blocked` on those a better one
// rules out.
void arbitrateInterceptions(const CIdList& fielders, const CBallInfo& ball, const CRuleDict& rules, CIdPool* pool);
