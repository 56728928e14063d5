#pragma once
// One fielder's reflex query for a step: where the ball crosses each of his
// reflex planes (CReflexPlaneHits, written by "paReflexKnowledge_job_") and
// the blend chosen for each hit (CReflexAnimationWeight, written by
// "paPlayerReflexSelection_job_"), both keyed by the plane's permanent-name
// id. A fetch record of its own size, kept one per fielder (a value class, so
// id pools hold it). Slots are written whole, so records compare as bytes.
#include "engine/core/containers/paInlineHashMap.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/fielding/reflex/CReflexAnimationWeight.h"
#include "game/sim/ids/CGuid.h"

#include <cstdint>

// Where and when the ball crosses one plane.
struct CReflexPlaneHits {
    vec3 worldHit;
    vec3 planeHit;  // worldHit less the plane's origin placed in the world
    vec2 localHit;  // in the plane's coordinates (x to its right, y up)
    Time hitTime;
    int32_t priority = 0; // lower is better
    uint8_t latePlaneHit = 0;
    uint8_t isDivePlane = 0;
    uint8_t reserved[2] = {};
};
static_assert(sizeof(CReflexPlaneHits) == 56, "a plane hit is 56 bytes");

// Planes per player scale, and so hits and results per fielder.
constexpr int32_t kReflexMaxPlanes = 30;

struct CReflexHitSlot {
    uint32_t name = 0; // permanent-name id of the plane; 0 free
    uint32_t reserved = 0;
    CReflexPlaneHits hit;
};
struct CReflexWeightSlot {
    uint32_t name = 0;
    uint32_t reserved = 0;
    CReflexAnimationWeight weight;
};
using CReflexHitsMap = paInlineHashMap<CReflexHitSlot, kReflexMaxPlanes, paNameIdKey>;
using CReflexWeightsMap = paInlineHashMap<CReflexWeightSlot, kReflexMaxPlanes, paNameIdKey>;
static_assert(CReflexHitsMap::kSlotCount == 40 && CReflexWeightsMap::kSlotCount == 40, "reflex maps have 40 slots");

struct alignas(16) CReflexQueryResult {
    CReflexHitsMap hits;
    CReflexWeightsMap results;
    vec2 position; // the fielder's ground position (x, z) of the query
    vec2 facing;
    CGuid disposalId; // zero: none

    static const int32_t kFetchSize;

    // Both maps empty, every field zero (a new record's bytes).
    void reset();
    const CReflexPlaneHits* findHit(uint32_t plane) const;
    const CReflexAnimationWeight* findResult(uint32_t plane) const;
    // The slot's whole bytes are written, the key too. At most 30 planes.
    void setHit(uint32_t plane, const CReflexPlaneHits& hit);
    void setResult(uint32_t plane, const CReflexAnimationWeight& weight);
};

// A query result a kernel may walk: both maps keep their shape.
class paKernelArgs;
struct CJobBuffer;
bool reflexQueryResultArg(const paKernelArgs& args, const CJobBuffer& b, const char* what);

PA_LUA_VALUE_CLASS(CReflexPlaneHits, g_CReflexPlaneHitsClassInfo);
PA_LUA_VALUE_CLASS(CReflexQueryResult, g_CReflexQueryResultClassInfo);
// "CReflexPlaneHits" (a value class, zeroed when new: worldHit, planeHit,
// localHit, hitTime read and written) and "CReflexQueryResult"
// (getFetchSize; getHits and getResults, new tables of plane name -> copy;
// position, facing and disposalId (nil when none) read only).
extern int32_t g_CReflexQueryResultRegistration;
void luaRegisterCReflexQueryResult(paLuaTableScope& scope);
