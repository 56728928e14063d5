#pragma once
// The two batters as runners: each one's running state and since when, the
// crease each stands at or runs to, the runs each has completed, whether each
// should wait, and the count that stands when an overthrow reaches the
// boundary. A fetch record in game state; the running scripts set its fields
// as the batters run. The runs the pair has completed are the smaller count.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/running/CStump.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

enum CRunnerState : int32_t {
    kRunnerState_AtCrease = 0,
    kRunnerState_Leaving = 1,
    kRunnerState_Approaching = 2,
    kRunnerStateCount = 3,
};

struct CRunnersEntity {
    static constexpr int32_t kFetchSize = 96;

    Time strikerStateTime{Time::kLargeNegativeTime}; // when the striker's state last changed
    int32_t strikerState = kRunnerState_AtCrease;
    int32_t strikerCrease = kStump_StrikerEnd; // the crease the striker is at or runs to
    int32_t strikerLastCrease = kStump_StrikerEnd;
    int32_t strikerCount = 0; // runs completed
    bool strikerShouldWait = false;
    uint8_t reserved0[7] = {};
    Time strikerLastWaitStepTime{Time::kLargeNegativeTime};
    Time nonStrikerStateTime{Time::kLargeNegativeTime};
    int32_t nonStrikerState = kRunnerState_AtCrease;
    int32_t nonStrikerCrease = kStump_NonStrikerEnd;
    int32_t nonStrikerLastCrease = kStump_NonStrikerEnd;
    int32_t nonStrikerCount = 0;
    bool nonStrikerShouldWait = false;
    uint8_t reserved1[7] = {};
    Time nonStrikerLastWaitStepTime{Time::kLargeNegativeTime};
    bool isLocked = false;   // the count for a boundary is fixed
    uint8_t reserved2[3] = {};
    float lockedCount = 0.0f; // the runs that count with the boundary
    bool strikerSwitchingDisabled = false;
    uint8_t reserved3[7] = {};

    void reset() { *this = CRunnersEntity(); }
    // Whether the batters have changed ends: the completed runs are odd.
    bool switchStriker() const;
    void disableStrikerSwitching() { strikerSwitchingDisabled = true; }
    // Fixes the count at the completed runs, plus a half when a run is in
    // progress (either batter approaching a crease), and locks it.
    void lockCountForBoundaryOverThrows();
    // A boundary replaces the runs run, unless an overthrow locked them.
    void resetBoundaryRuns();
};

static_assert(sizeof(CRunnersEntity) == CRunnersEntity::kFetchSize && offsetof(CRunnersEntity, strikerState) == 8 &&
                  offsetof(CRunnersEntity, strikerShouldWait) == 24 &&
                  offsetof(CRunnersEntity, strikerLastWaitStepTime) == 32 &&
                  offsetof(CRunnersEntity, nonStrikerStateTime) == 40 &&
                  offsetof(CRunnersEntity, nonStrikerShouldWait) == 64 &&
                  offsetof(CRunnersEntity, nonStrikerLastWaitStepTime) == 72 &&
                  offsetof(CRunnersEntity, isLocked) == 80 && offsetof(CRunnersEntity, lockedCount) == 84 &&
                  offsetof(CRunnersEntity, strikerSwitchingDisabled) == 88 &&
                  std::is_trivially_copyable_v<CRunnersEntity>,
              "runners entity layout");

PA_LUA_VALUE_CLASS(CRunnerState, g_CRunnerStateClassInfo);
PA_LUA_VALUE_CLASS(CRunnersEntity, g_CRunnersEntityClassInfo);
// Binds "CRunnersEntity" and the enum "CRunnerState".
extern int32_t g_CRunnersEntityRegistration;
void luaRegisterCRunnersEntity(paLuaTableScope& scope);
