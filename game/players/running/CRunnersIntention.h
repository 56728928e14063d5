#pragma once
// What the batting side intends from the ball: how many runs, whether to
// sprint or dive, and the runner decision. A fetch record in game state; the
// high watermark keeps the most runs asked for since the last reset.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

enum RunnerDecision : int32_t {
    kRunnerDecision_NoDecision = 0,
    kRunnerDecision_Wait = 1,
    kRunnerDecision_Run = 2,
    kRunnerDecision_Idle = 3,
    kRunnerDecision_SlideToSafety = 4,
    kRunnerDecision_ReactHit = 5,
    kRunnerDecisionCount = 6,
};

struct CRunnersIntention {
    static constexpr int32_t kFetchSize = 16;

    int32_t desiredRuns = 0;
    int32_t desiredRunsHighWatermark = 0; // the most desiredRuns since the last reset
    bool sprint = false;
    bool dive = false;
    bool decisionMade = false;
    uint8_t reserved = 0;
    int32_t runnerDecision = kRunnerDecision_NoDecision;

    void reset() { *this = CRunnersIntention(); }
    void setDesiredRuns(int32_t runs)
    {
        desiredRuns = runs;
        if (runs > desiredRunsHighWatermark)
            desiredRunsHighWatermark = runs;
    }
};

static_assert(sizeof(CRunnersIntention) == CRunnersIntention::kFetchSize &&
                  offsetof(CRunnersIntention, sprint) == 8 && offsetof(CRunnersIntention, runnerDecision) == 12 &&
                  std::is_trivially_copyable_v<CRunnersIntention>,
              "runners intention layout");

PA_LUA_VALUE_CLASS(RunnerDecision, g_RunnerDecisionClassInfo);
PA_LUA_VALUE_CLASS(CRunnersIntention, g_CRunnersIntentionClassInfo);
// Binds "CRunnersIntention" and the enum "RunnerDecision".
extern int32_t g_CRunnersIntentionRegistration;
void luaRegisterCRunnersIntention(paLuaTableScope& scope);
