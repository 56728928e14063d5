#pragma once
// The blended reflex for one plane hit: up to three animations of the plane
// with their weights, the latest moment to start them and how far the hit
// lies from the nearest sampled animation. The selection job writes one per
// hit into the fielder's CReflexQueryResult; a value type (scripts get
// copies). Laid out without implicit padding, so records compare as bytes.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CReflexAnimationWeight {
    static constexpr int32_t kEntries = 3;

    int32_t anims[kEntries] = {-1, -1, -1};   // animation indices of the service; -1 none
    int32_t indices[kEntries] = {-1, -1, -1}; // 1-based attempt numbers of the plane; -1 none
    float weights[kEntries] = {};
    int32_t reserved0 = 0;
    Time startTime;                                       // the latest start of the animations
    Time interceptTime{Time::kLargeNegativeTime};         // the hit's time
    int32_t planePriority = 0;                            // lower is better
    float error = 0.0f;                                   // metres in the plane to the nearest attempt
    uint8_t throwBranchFrame = 0;
    uint8_t turnBranchFrame = 0;
    uint8_t success = 0;
    uint8_t latePlaneHit = 0;
    uint8_t isDivePlane = 0;
    uint8_t reserved1[3] = {};
};
static_assert(sizeof(CReflexAnimationWeight) == 72, "a reflex weight is 72 bytes");

PA_LUA_VALUE_CLASS(CReflexAnimationWeight, g_CReflexAnimationWeightClassInfo);
// "CReflexAnimationWeight" (a value class): startTime, interceptTime,
// planePriority, error, throwBranchFrame, turnBranchFrame, success read and
// written; anims, indices, weights (arrays 1 to 3) and animWeightMap
// (animation index -> weight, for entries other than -1 weighing at least 0)
// read as new tables.
extern int32_t g_CReflexAnimationWeightRegistration;
void luaRegisterCReflexAnimationWeight(paLuaTableScope& scope);
