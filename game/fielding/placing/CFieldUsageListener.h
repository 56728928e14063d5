#pragma once
// Learning a side's field from where the ball went: the listener records the
// ball's predicted path over one delivery, then moves benefit toward the
// positions nearest to where the ball went early and, weighted by the runs
// that could have been taken by then, later. Main thread only; the scripts
// call every operation.
#include "engine/core/ids/CIdSet.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/players/tactics/CTeamTactics.h"
#include "game/sim/ids/CGuid.h"

#include <cstdint>
#include <type_traits>

// The listener's settings. The boundary is held as a copy, so that a config
// never outlives the record it names.
struct CAiTacticsFieldUsageListenerConfig {
    float runMinSpeed = 0.0f; // world units per second; 0 or less: no run categories
    CBoundaryConfig boundaryConfig;
};

struct alignas(16) CAiTacticsFieldUsageListener {
    static constexpr int32_t kHistory = 1024;
    static constexpr int32_t kPositions = 65; // FieldingPosition 0..64: the keeper has none
    static constexpr int32_t kBenefits = 66;

    CGuid disposalId;
    Time disposalTime;
    int32_t historyCount;
    int32_t historyCapacity;
    CBallPathNode history[kHistory]; // oldest first
    vec2 positions[kPositions];
    CIdSet neighbours[kPositions]; // kept for the scripts
    float benefits[kBenefits];
    uint8_t excluded[kBenefits]; // position 0 only

    CAiTacticsFieldUsageListener();
    void onDisposalEvent(const CGuid& id, Time time);
    void onPreWipe();
    // Appends the path's nodes newer than the history (the oldest dropped
    // beyond 1,024); true when the newest is stationary or outside the
    // boundary line, false for an empty history.
    bool updateDisposal(const CBallKnowledge& ball, const CAiTacticsFieldUsageListenerConfig& config);
    // Benefits from the zero-sum map moved toward up to four positions the
    // ball went nearest to; what they gain, the positions not taken lose
    // evenly, so the benefits keep their sum.
    void evaluateDisposal(const CAiTacticsFieldUsageListenerConfig& config, const CFieldUsage& zeroSumHeatMap);
};

static_assert(std::is_trivially_copyable_v<CAiTacticsFieldUsageListener> &&
                  std::is_trivially_copyable_v<CAiTacticsFieldUsageListenerConfig>,
              "value classes cross as bytes");

PA_LUA_VALUE_CLASS(CAiTacticsFieldUsageListenerConfig, g_CAiTacticsFieldUsageListenerConfigClassInfo);
PA_LUA_VALUE_CLASS(CAiTacticsFieldUsageListener, g_CAiTacticsFieldUsageListenerClassInfo);
extern int32_t g_CFieldUsageListenerRegistration;
// "CAiTacticsFieldUsageListenerConfig" (runMinSpeed, boundaryConfig),
// "CAiTacticsFieldUsageListener" (onDisposalEvent, onPreWipe,
// updateDisposal, evaluateDisposal, addPosition, getPosition,
// clearNeighbours, addNeighbours, getBenefits), and on "CFieldUsage"
// setBenefits and getBenefits, on "CFieldOverride" setBenefits,
// getBenefits, setOverrides, getOverrides and
// getCountOfLegsideBehindOutfielders. Positions, indices and override ids
// out of range, and a 10th override id, are Lua errors.
void luaRegisterCFieldUsageListener(paLuaTableScope& scope);
