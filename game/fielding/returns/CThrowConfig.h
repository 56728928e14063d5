#pragma once
// How fast a fielder throws: four speeds for each kind of throw (at the
// stumps or to a person, urgent or not) across the close-infield, infield
// and outfield bands, and the throw time the knowledge jobs estimate a
// return with. Speeds are ground speeds in metres per second.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CBoundaryConfig;

enum CThrowTarget : int32_t {
    kThrowTarget_Person = 0,
    kThrowTarget_Stumps = 1,
    kThrowTargetCount = 2,
};

enum CThrowUrgency : int32_t {
    kThrowUrgency_Low = 0,
    kThrowUrgency_High = 1,
    kThrowUrgencyCount = 2,
};

// Scripts set every field; a new record is all zero.
struct CThrowConfig {
    static constexpr int32_t kFetchSize = 68;

    float minStumpsUrgentThrowSpeed = 0.0f;
    float closeInfieldMaxStumpsUrgentThrowSpeed = 0.0f;
    float minPersonUrgentThrowSpeed = 0.0f;
    float closeInfieldMaxPersonUrgentThrowSpeed = 0.0f;
    float minStumpsNonUrgentThrowSpeed = 0.0f;
    float closeInfieldMaxStumpsNonUrgentThrowSpeed = 0.0f;
    float minPersonNonUrgentThrowSpeed = 0.0f;
    float closeInfieldMaxPersonNonUrgentThrowSpeed = 0.0f;
    float infieldMaxStumpsUrgentThrowSpeed = 0.0f;
    float infieldMaxPersonUrgentThrowSpeed = 0.0f;
    float infieldMaxStumpsNonUrgentThrowSpeed = 0.0f;
    float infieldMaxPersonNonUrgentThrowSpeed = 0.0f;
    float outfieldMaxStumpsUrgentThrowSpeed = 0.0f;
    float outfieldMaxPersonUrgentThrowSpeed = 0.0f;
    float outfieldMaxStumpsNonUrgentThrowSpeed = 0.0f;
    float outfieldMaxPersonNonUrgentThrowSpeed = 0.0f;
    float nonUrgentRunOutTimePenalty = 0.0f; // seconds; kept for the scripts
};

static_assert(sizeof(CThrowConfig) == CThrowConfig::kFetchSize, "throw configuration layout");

// The ground speed of a throw over distance metres. Target 1 is at the
// stumps and any other value to a person; urgency 1 is urgent and any other
// value not. The distance is held to 1..outfieldDistance. The close-infield
// band runs from the minimum to its maximum and ignores the factor; the
// infield band's fraction runs over the whole width from the close-infield
// edge to the outfield distance and never gives less than the close-infield
// maximum; the outfield band has no floor. A band of no width gives its
// maximum.
float getThrowGroundSpeed(const CThrowConfig& config, const CBoundaryConfig& boundary, float distance,
                          int32_t target, int32_t urgency, float speedFactor);

// Seconds for an urgent throw to a person over distance metres with an arm
// speed factor: the flight plus a release of 0.33 s and up to 0.333 s more
// for a long throw (full at 50 m). The largest float when the speed is not
// positive, so no infinity reaches a Time.
float getReturnThrowTime(const CThrowConfig& config, const CBoundaryConfig& boundary, float distance,
                         float speedFactor);

PA_LUA_VALUE_CLASS(CThrowTarget, g_CThrowTargetClassInfo);
PA_LUA_VALUE_CLASS(CThrowUrgency, g_CThrowUrgencyClassInfo);
PA_LUA_VALUE_CLASS(CThrowConfig, g_CThrowConfigClassInfo);
extern int32_t g_CThrowConfigRegistration;
// "CThrowTarget", "CThrowUrgency", "CThrowConfig" (every field read and
// written, copy, getFetchSize) and the function "getThrowGroundSpeed".
void luaRegisterCThrowConfig(paLuaTableScope& scope);
