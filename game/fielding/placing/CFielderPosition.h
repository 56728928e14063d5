#pragma once
// A named fielding position as the scripts describe it (a direction, a kind
// of distance, per-bowler-type offsets), turned into field coordinates for
// an end, a batting hand and a bowler type; and the scripts' record beside
// the influence map. Main thread only.
//
// The placing folder: this position (a named position's direction, kind of
// distance CFielderDistanceType and per-bowler-type offsets, placed by
// calculate; the bowler types' depth offsets bowlerTypeDepth);
// CInfluenceMapJobControl and the job "paFielderInfluenceMap_job_"
// (paFielderInfluenceMapJob.h: the fielding side's map faded, blurred and
// stamped at most every 0.2 s; its blur scratch belongs to the worker
// thread); the field usage listener CAiTacticsFieldUsageListener and its
// config (benefits learned from where the ball went, zero-sum); the script
// methods of CFieldUsage and CFieldOverride (whose records and slot
// operations stay in game/players/tactics); the jobs
// "paInfluenceMapShotAngle_job_" and "paInfluenceMapHotspot_job_"
// (paInfluenceMapShotAngleJob.h: each open strike's coolest direction on the
// fielding side's map, and every strike settled).
#include "engine/core/math/geometry/CEllipse.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

enum CFielderDistanceType : int32_t {
    CFielderDistanceType_Distance = 0,
    CFielderDistanceType_SillyDistance = 1,
    CFielderDistanceType_WicketKeeperDistance = 2,
    CFielderDistanceType_SlipDistance = 3,
    CFielderDistanceType_InfieldToOutfieldRatio = 4,
    CFielderDistanceType_CloseInfieldToInfieldRatio = 5,
    CFielderDistanceType_GullyDistance = 6,
    CFielderDistanceType_Count = 7,
};

// A bowler type's depth offset (world units added to the deep distance) and
// whether it is pace; names compared exactly, anything else 0 and not pace.
struct CBowlerTypeDepth {
    float depthOffset;
    bool pace;
};
CBowlerTypeDepth bowlerTypeDepth(const char* name);

struct CFielderPositionResult {
    vec2 position;
    vec2 deepPosition;
    bool hasDeepPosition;
};

struct CFielderPositionArgs {
    float stumpDistance;
    float closeInfieldRadius;
    float infieldRadius;
    float outfieldRadius;
    const char* bowlerType; // null: none
    float endSign;
    bool rightHanded;
    vec2 referenceDirection;
    float paceScale = 1.0f;            // absent: 1
    const CEllipse* boundary = nullptr; // absent: no correction
};

struct CFielderPosition {
    static constexpr int32_t kSlots = 13;
    static constexpr int32_t kMaxNames = 10;

    struct Offset {
        uint32_t name; // permanent-name id; 0: empty
        vec2 offset;
    };

    CFielderDistanceType distanceType;
    float angle;    // degrees from the reference direction
    float distance; // world units or a ratio, by distanceType
    Offset slots[kSlots];
    int32_t count;

    CFielderPosition();
    void clearOffsets();
    // False, and nothing changes, for an 11th name (or name id 0).
    bool setOffset(uint32_t name, vec2 offset);
    // The name's offset times scale; (0, 0) when absent.
    vec2 offset(uint32_t name, float scale) const;
    CFielderPositionResult calculate(const CFielderPositionArgs& args) const;
};

struct CInfluenceMapJobControl {
    static constexpr int32_t kFetchSize = 16;

    uint8_t update;
    uint8_t reserved[7];
    Time lastUpdate;
};

static_assert(std::is_trivially_copyable_v<CFielderPosition> && sizeof(CInfluenceMapJobControl) == 16 &&
              std::is_trivially_copyable_v<CInfluenceMapJobControl>);

PA_LUA_VALUE_CLASS(CFielderDistanceType, g_CFielderDistanceTypeClassInfo);
PA_LUA_VALUE_CLASS(CFielderPosition, g_CFielderPositionClassInfo);
PA_LUA_VALUE_CLASS(CInfluenceMapJobControl, g_CInfluenceMapJobControlClassInfo);
extern int32_t g_CFielderPositionRegistration;
// The enum "CFielderDistanceType", "CFielderPosition" (distanceType, angle,
// distance, offsetMap read and written, offset, calculateFielderPosition;
// an 11th offset name is a Lua error) and "CInfluenceMapJobControl"
// (update, lastUpdate, copy, getFetchSize).
void luaRegisterCFielderPosition(paLuaTableScope& scope);
