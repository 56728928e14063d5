#pragma once
// What the fielding side knows of the batters' running each step: per
// batter how far and how long from each crease (CRunningKnowledge, pooled by
// player id), and for the batting side the times for one and two runs
// (CTeamRunningKnowledge). Fetch records; their jobs are in
// paRunningKnowledgeJobs.h.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CRunningKnowledge {
    static constexpr int32_t kFetchSize = 68;

    uint8_t id;
    float runSpeed; // m/s
    vec2 position;
    int32_t state;      // CRunnerState
    int32_t crease;     // CStump: the end he is at, leaving or approaching
    int32_t lastCrease; // CStump
    int32_t count;      // runs completed
    float distanceToCloseCrease;
    float timeToCloseCrease;
    float timeToWalkToCloseCrease;
    float distanceToFarCrease;
    float timeToFarCrease;
    float distanceToSafeCrease;
    float timeToSafeCrease;
    float timeForCompleteRun;
    bool wantsMoreRuns; // count below the runners' desiredRuns

    // All zero; reset clears to that.
    void reset();
};

struct CTeamRunningKnowledge {
    static constexpr int32_t kFetchSize = 40;

    // Seconds, the later of the two batters.
    float timeForOneRunToStrikerCrease;
    float timeForOneRunToNonStrikerCrease;
    float timeForTwoRunsToStrikerCrease;
    float timeForTwoRunsToNonStrikerCrease;
    bool strikerEndOutOfCrease;
    bool nonStrikerEndOutOfCrease;
    float strikerTimeToCompleteOneRun;
    float nonStrikerTimeToCompleteOneRun;
    float timeToSafetyAtStrikerEnd;
    float timeToSafetyAtNonStrikerEnd;
    bool runsDesired;

    void reset();
};

static_assert(sizeof(CRunningKnowledge) == CRunningKnowledge::kFetchSize && offsetof(CRunningKnowledge, state) == 16 &&
                  offsetof(CRunningKnowledge, wantsMoreRuns) == 64 && std::is_trivially_copyable_v<CRunningKnowledge>,
              "running knowledge layout");
static_assert(sizeof(CTeamRunningKnowledge) == CTeamRunningKnowledge::kFetchSize &&
                  offsetof(CTeamRunningKnowledge, strikerTimeToCompleteOneRun) == 20 &&
                  offsetof(CTeamRunningKnowledge, runsDesired) == 36 &&
                  std::is_trivially_copyable_v<CTeamRunningKnowledge>,
              "team running knowledge layout");

PA_LUA_VALUE_CLASS(CRunningKnowledge, g_CRunningKnowledgeClassInfo);
PA_LUA_VALUE_CLASS(CTeamRunningKnowledge, g_CTeamRunningKnowledgeClassInfo);
// Binds "CRunningKnowledge" (made from Lua: id none, position (0, 0)) and
// "CTeamRunningKnowledge", both read-only but for reset.
extern int32_t g_CRunningKnowledgeRegistration;
void luaRegisterCRunningKnowledge(paLuaTableScope& scope);
