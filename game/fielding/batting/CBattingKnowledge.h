#pragma once
// The fielding side's view of the strokes the batter may play on this
// delivery: up to 32 strikes, each the sector its ground directions span,
// its carry and the bat's contact, completed later by the shot-angle,
// hotspot and fielder prediction jobs. Scripts fill it with addStrike and
// addShotDirection; jobs read it by layout. Names are permanent-name ids.
//
// The batting folder: this knowledge (up to 32 CBattingArea strikes, filled
// by the scripts' addStrike and addShotDirection);
// CFielderInfluenceMapConfig; the job "paFielderBallPrediction_job_"
// (paFielderBallPredictionJob.h: one strike's six, four, own stumps, catch,
// interception and return time, written through the knowledge bound as its
// input, which its parameter word 1 must address: paKernelArgs::recordParam);
// the per-player record CPlayerFieldingPosition it reads (a script class; the
// player flowchart job reads it too).
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/fielding/reach/CPlayerBallKnowledge.h"
#include "game/players/delivery/CBattingEntity.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct alignas(16) CBattingArea {
    static constexpr int32_t kFetchSize = 288;

    vec3 intersectionPoint;
    vec3 ballPositionAtConnectionTime;
    vec3 intersectionVelocity;
    vec3 batPositionVector;
    quat intersectionOrientation;
    vec3 intersectionAngularVelocity;
    vec2 lowDirection; // the sector's two bounds
    vec2 highDirection;
    vec2 bestShotDirection; // meaningful when hasBestShotDirection
    uint8_t hasBestShotDirection;
    uint8_t reserved0[3];
    vec2 hotspotPosition;
    vec2 hotspotPositionWithError;
    vec2 interceptionPosition;
    uint8_t reserved1[12];
    vec3 batNormal;
    uint8_t interceptingFielderId; // 128: none
    uint8_t reserved2[7];
    Time connectionTime;
    uint32_t inputTiming; // permanent-name ids
    uint32_t shotName;
    float minRange;
    float maxRange;
    float hotspotValue;
    float timeInAir; // seconds
    float timeUntilReturn;
    float timingError;
    float lineInputError;
    float timeUntilInterception;
    CConnectionType connectionType;
    int32_t gridIndex;
    int32_t randomSeed;
    uint8_t canBeCaught;
    uint8_t shotDirectionDetermined;
    uint8_t fielderPredictionComplete;
    uint8_t interceptionInBounds;
    uint8_t possibleSix;
    uint8_t possibleFour;
    uint8_t hitsOwnStumps;
    uint8_t reserved3;
    int32_t collectorIndex;
    float aggressiveAmount;
    float defensiveAmount;
    float strengthBasedOnDesireAmount;
    EBatEdge edge;
    float edgeThickness;
    float shotQuality;
    uint8_t reserved4[8]; // to the fetch size
};

struct alignas(16) CBattingKnowledge {
    static constexpr int32_t kFetchSize = 9232;

    static constexpr int32_t kStrikes = 32;

    CKnowledgeList<CBattingArea, kStrikes> strikes;

    CBattingKnowledge()
    {
        knowledgeZero(this);
        strikes.setCapacity();
    }
    // The first strike whose shotName is the id, or null.
    CBattingArea* findStrike(uint32_t shotName);
};

// The fielder influence map job's settings; Lua constructs it unset.
struct CFielderInfluenceMapConfig {
    static constexpr int32_t kFetchSize = 8;

    float strength;
    bool referenceMethod;
    uint8_t reserved[3];
};

static_assert(offsetof(CBattingArea, lowDirection) == 96 && offsetof(CBattingArea, hasBestShotDirection) == 120 &&
                  offsetof(CBattingArea, batNormal) == 160 && offsetof(CBattingArea, connectionTime) == 184 &&
                  offsetof(CBattingArea, shotName) == 196 && offsetof(CBattingArea, canBeCaught) == 244 &&
                  offsetof(CBattingArea, shotQuality) == 276 && sizeof(CBattingArea) == CBattingArea::kFetchSize &&
                  sizeof(CBattingKnowledge) == CBattingKnowledge::kFetchSize &&
                  offsetof(CBattingKnowledge, strikes.entries) == 16 &&
                  sizeof(CFielderInfluenceMapConfig) == CFielderInfluenceMapConfig::kFetchSize &&
                  std::is_trivially_copyable_v<CBattingKnowledge> &&
                  std::is_trivially_copyable_v<CFielderInfluenceMapConfig>,
              "batting knowledge layouts jobs read");

PA_LUA_VALUE_CLASS(CBattingArea, g_CBattingAreaClassInfo);
PA_LUA_VALUE_CLASS(CBattingKnowledge, g_CBattingKnowledgeClassInfo);
PA_LUA_VALUE_CLASS(CFielderInfluenceMapConfig, g_CFielderInfluenceMapConfigClassInfo);
extern int32_t g_CBattingKnowledgeRegistration;
// "CBattingArea" (read-only copies), "CBattingKnowledge" (constructible:
// addStrike, addShotDirection, strikeCount, iterStrikes, clear, copy,
// getFetchSize; a missing required field or a 33rd strike is a Lua error)
// and "CFielderInfluenceMapConfig" (strength and referenceMethod).
void luaRegisterCBattingKnowledge(paLuaTableScope& scope);
