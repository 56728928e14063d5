#pragma once
// The side's ranked candidates for the six fielding roles and the weights
// that rank them. The side jobs (paFieldingCostJobs.h) fill one
// CFielderCostKnowledge per side in a side pair, each list sorted by
// ascending cost with equal costs in their order of appending; the selection
// job (paFielderSelectionJob.h) hands the roles out from them.
//
// The roles folder: the side's cost lists CFielderCostKnowledge
// (EFieldingPosition, CPlayerFieldingCost) and
// CFielderSelectionKnowledgeConfig; per fielder CPlayerWillGetHitKnowledge
// and CPlayerBackupKnowledge (CSegmentIntercept, CBackupInterception); the
// five cost kernels (paFieldingCostJobs.h: will-get-hit, player backup, and
// the three side jobs that fill one side pair one after another) and
// "paFielderSelection_job_" (paFielderSelectionJob.h); the side collects
// CTeamFieldingKnowledge (CPlayerCollect), CFieldBallKnowledgeConfig; the
// catch, drop and fielding event records (CFieldingEventRecords.h).
#include "engine/core/math/geometry/CRange.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/fielding/reach/CPlayerBallKnowledge.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

enum EFieldingPosition : int32_t {
    kFieldingPosition_PrimaryFielder = 0,
    kFieldingPosition_SecondaryFielder = 1,
    kFieldingPosition_StrikerEndStumpGuard = 2,
    kFieldingPosition_NonStrikerEndStumpGuard = 3,
    kFieldingPosition_StrikerEndBackup = 4,
    kFieldingPosition_NonStrikerEndBackup = 5,
    kFieldingPositionCount = 6, // also: no position
};

struct CPlayerFieldingCost {
    uint8_t id = 128; // 128: none
    uint8_t reserved[3] = {};
    float cost = 0.0f; // lower is better
};

using CPlayerFieldingCostList = CKnowledgeList<CPlayerFieldingCost, 17>;

struct CFielderCostKnowledge {
    static constexpr int32_t kFetchSize = 864;

    CPlayerFieldingCostList strikerEndBackups;
    CPlayerFieldingCostList nonStrikerEndBackups;
    CPlayerFieldingCostList strikerEndStumpGuards;
    CPlayerFieldingCostList nonStrikerEndStumpGuards;
    CPlayerFieldingCostList primaryFielders;
    CPlayerFieldingCostList secondaryFielders;

    CFielderCostKnowledge()
    {
        knowledgeZero(this);
        for (CPlayerFieldingCostList* l : lists())
            l->setCapacity();
    }
    void reset()
    {
        for (CPlayerFieldingCostList* l : lists())
            l->clear();
    }
    // The candidates of a position (EFieldingPosition 0 to 5).
    const CPlayerFieldingCostList& forPosition(int32_t position) const;

private:
    struct Lists {
        CPlayerFieldingCostList* l[6];
        CPlayerFieldingCostList** begin() { return l; }
        CPlayerFieldingCostList** end() { return l + 6; }
    };
    Lists lists()
    {
        return Lists{{&strikerEndBackups, &nonStrikerEndBackups, &strikerEndStumpGuards, &nonStrikerEndStumpGuards,
                      &primaryFielders, &secondaryFielders}};
    }
};

// Appends a candidate (dropped when the list is full).
inline void addFieldingCost(CPlayerFieldingCostList* list, uint8_t id, float cost)
{
    CPlayerFieldingCost c;
    c.id = id;
    c.cost = cost;
    list->push(c);
}
// Ascending cost; equal costs keep their order of appending.
void sortFieldingCosts(CPlayerFieldingCostList* list);

struct CFielderSelectionKnowledgeConfig {
    static constexpr int32_t kFetchSize = 240;

    float timeToBackupLineWeight;
    float timeToBackupInnerWeight;
    float keeperToStrikerEndStumpGuardBonus;
    float bowlerToNonStrikerEndStumpGuardBonus;
    float bowlerPrimaryFielderPenalty;
    float bowlerSecondaryFielderPenalty;
    float keeperPrimaryFielderPenalty;
    float keeperSecondaryFielderPenalty;
    float backupMaxDistanceFromBall; // scripts only
    float excludeStumpGuardRange;    // scripts only
    float timeToDisableKeeperPriority; // seconds
    CRange guardThrowRange;            // metres
    CRange guardDistance;              // metres
    float becomeSupportAtInterceptDistance; // metres
    float stopSupportingAfter;              // seconds
    CKnowledgeList<int32_t, 6> assignmentOrder;
    CKnowledgeList<int32_t, 6> hitAssignmentOrder;
    CKnowledgeList<int32_t, 6> stumpTargetAssignmentOrder;
    CKnowledgeList<float, 6> raisedAssignmentBonuses;
    CKnowledgeList<float, 6> assignmentBonuses;
    uint8_t reserved[4];

    // Zero scalars, the five tables filled.
    CFielderSelectionKnowledgeConfig();
    // The position's bonus of the raised or the normal table; 0 for a
    // position outside 0 to 5.
    float getAssignmentBonus(int32_t position, bool raised) const;
};

static_assert(sizeof(CPlayerFieldingCost) == 8 &&
                  sizeof(CFielderCostKnowledge) == CFielderCostKnowledge::kFetchSize &&
                  offsetof(CFielderCostKnowledge, primaryFielders) == 576 &&
                  sizeof(CFielderSelectionKnowledgeConfig) == CFielderSelectionKnowledgeConfig::kFetchSize &&
                  offsetof(CFielderSelectionKnowledgeConfig, guardThrowRange) == 44 &&
                  offsetof(CFielderSelectionKnowledgeConfig, assignmentOrder) == 76 &&
                  std::is_trivially_copyable_v<CFielderCostKnowledge> &&
                  std::is_trivially_copyable_v<CFielderSelectionKnowledgeConfig>,
              "fielding cost layouts");

PA_LUA_VALUE_CLASS(EFieldingPosition, g_EFieldingPositionClassInfo);
PA_LUA_VALUE_CLASS(CPlayerFieldingCost, g_CPlayerFieldingCostClassInfo);
PA_LUA_VALUE_CLASS(CFielderCostKnowledge, g_CFielderCostKnowledgeClassInfo);
PA_LUA_VALUE_CLASS(CFielderSelectionKnowledgeConfig, g_CFielderSelectionKnowledgeConfigClassInfo);
extern int32_t g_CFielderCostKnowledgeRegistration;
// "EFieldingPosition", "CPlayerFieldingCost" (id, cost), "CFielderCostKnowledge"
// (six list properties, getFetchSize) and "CFielderSelectionKnowledgeConfig"
// (every scalar read and written, getAssignmentBonus, getFetchSize).
void luaRegisterCFielderCostKnowledge(paLuaTableScope& scope);
