#pragma once
// Every tunable of the ball's flight and of the pitch and ground surfaces for
// one match situation. Scripts fill it with initialise from four
// configuration tables and the current weather, time of day and ground; the
// physics scene keeps its own copy, the flight model reads it every step.
//
// Also the disposal type names: eleven permanent interned names (index 0
// "None" to 10 "ground") and "Unknown Disposal Type" at 11, compared by
// identity.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CWeatherState;

struct CPhysicsSceneParams {
    vec3 wind;
    float pitchWidth = 0.0f;
    float pitchLength = 0.0f;
    float pitchFrictionPristine = 0.0f;
    float pitchRestitutionPristine = 0.0f;
    float pitchFrictionDegraded = 0.0f;
    float pitchRestitutionDegraded = 0.0f;
    float pitchMaxDegradation = 0.0f;
    float pitchCrackDegradationRate = 0.0f;
    float groundFriction = 0.0f;
    float groundRestitution = 0.0f;
    float groundSmoothness = 6.0f;
    float ballLinearDampingInAir = 1.0f;
    float ballLinearDampingOnGround = 1.0f;
    float ballLinearDampingAtLowSpeedThreshold = 1.0f;
    float ballLinearDampingAtLowSpeedOnGround = 1.0f;
    float ballAngularDampingBowling = 1.0f;
    float ballAngularDampingDefault = 1.0f;
    float ballMaxAngularSpeed = 3.4028235e38f;
    // 666 marks values that initialise always replaces.
    float airMassDensity = 666.0f;
    float ballDragCoefficient = 666.0f;
    float magnusEffectScale = 1.0f;
    float swingStartSpeed = 0.0f;
    float swingEndSpeed = 0.0f;
    float swingAmount = 0.0f;
    float minimumStumpDislodgementImpactSpeed = 0.0f;
    float maximumStumpDislodgementImpactAngle = 0.0f;
    // From the ball table; scripts do not see these three.
    float pitchCrackImpactForceScale = 0.0f;
    float seamBounceBumpScale = 0.0f;
    float seamBounceFrictionScale = 0.0f;

    // Fills the record from the four tables at those stack indices
    // (conditions, ball, dimensions, surface), the weather's state, its wind
    // direction at the time of day (a unit ground vector) and the pitch's
    // hardness (PitchHardness). A missing key reads 0; a key that holds
    // something other than a number is a Lua error.
    void initialise(lua_State* L, int conditions, int ball, int dimensions, int surface, const CWeatherState& weather,
                    const vec2& windDirection, int32_t pitchHardness);
};

namespace paDisposalTypes {
constexpr int32_t kCount = 11;   // the names 0 to 10
constexpr int32_t kUnknown = 11; // "Unknown Disposal Type"
constexpr int32_t kCollision = 2;
constexpr int32_t kBowl = 3;
constexpr int32_t kHitBat = 4;
constexpr int32_t kCelebrate = 7;

// The permanent name of an index 0 to 11 ("Unknown Disposal Type" for any
// other index).
const paString& name(int32_t index);
// The index of the name among 0 to 10, else 11; by identity.
int32_t indexOf(const paString& name);
} // namespace paDisposalTypes

PA_LUA_CLASS(CPhysicsSceneParams, g_CPhysicsSceneParamsClassInfo);
extern int32_t g_CPhysicsSceneParamsRegistration;
// "CPhysicsSceneParams" and the functions disposalTypeName(index) and
// disposalTypeIndex(name).
void luaRegisterCPhysicsSceneParams(paLuaTableScope& scope);
