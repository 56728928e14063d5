#include "game/characters/CMovementConfig.h"

#include "engine/core/math/paScalarMath.h"
#include "engine/luabind/paLuaBind.h"

float CMovementConfig::getFaceBallDistance(const vec2& a, const vec2& b) const
{
    const float d = vec2Length(b - a);
    float r;
    if (d >= movement_distance_for_min_strafe_distance) {
        r = strafe_min_distance_from_target;
    } else if (d <= movement_distance_for_max_strafe_distance) {
        r = strafe_max_distance_from_target;
    } else {
        // Only between the two runs, so the span is not zero here.
        float g = 1.0f - (d - movement_distance_for_max_strafe_distance) /
                             (movement_distance_for_min_strafe_distance - movement_distance_for_max_strafe_distance);
        g = clamp1(g, 0.0f, 1.0f);
        r = strafe_min_distance_from_target + (strafe_max_distance_from_target - strafe_min_distance_from_target) * g;
    }
    if (d - r > 0.0f && d - r < min_run_distance_before_strafing)
        r = d - min_run_distance_before_strafing;
    return r;
}

paLuaClassInfo g_CMovementAnimationUnitsClassInfo;
paLuaClassInfo g_CMovementConfigClassInfo;
paLuaClassInfo g_CMovementControllerContextClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMovementConfig, g_CMovementConfigRegistration);
PA_LUA_REGISTRATION(luaRegisterCMovementControllerContext, g_CMovementControllerContextRegistration);

namespace {

template <CAnimUnitRef CMovementAnimationUnits::*Unit>
int32_t movementUnitIndex(const CMovementAnimationUnits& units)
{
    return (units.*Unit).animUnitIndex;
}
template <CAnimUnitRef CMovementAnimationUnits::*Unit>
void setMovementUnitIndex(CMovementAnimationUnits& units, int32_t index)
{
    (units.*Unit).animUnitIndex = index;
}

// Every unit none.
void constructMovementAnimationUnits(lua_State*, const paLuaClassInfo*, void* storage, int)
{
    new (storage) CMovementAnimationUnits();
}
void constructMovementConfig(lua_State*, const paLuaClassInfo*, void* storage, int)
{
    new (storage) CMovementConfig();
}

#define TV_MOVEMENT_UNIT(name) \
    .property(#name, &movementUnitIndex<&CMovementAnimationUnits::name>, \
              &setMovementUnitIndex<&CMovementAnimationUnits::name>)

void setMovementConfigUnits(CMovementConfig& config, const CMovementAnimationUnits& units) { config.animUnits = units; }

} // namespace

void luaRegisterCMovementConfig(paLuaTableScope& scope)
{
    luaBeginValueClass<CMovementAnimationUnits>(scope, "CMovementAnimationUnits", 0, constructMovementAnimationUnits)
        TV_MOVEMENT_UNIT(Move) TV_MOVEMENT_UNIT(AdjustMove) TV_MOVEMENT_UNIT(Strafe) TV_MOVEMENT_UNIT(Turn)
        TV_MOVEMENT_UNIT(AdjustStrafe) TV_MOVEMENT_UNIT(StartFace_L) TV_MOVEMENT_UNIT(StartFace_R)
        TV_MOVEMENT_UNIT(StopFace_L) TV_MOVEMENT_UNIT(StopFace_R) TV_MOVEMENT_UNIT(WalkStop_L)
        TV_MOVEMENT_UNIT(WalkStop_R) TV_MOVEMENT_UNIT(IdleTurn_L) TV_MOVEMENT_UNIT(IdleTurn_R)
        TV_MOVEMENT_UNIT(StrafeTurn_BackToForward_L) TV_MOVEMENT_UNIT(StrafeTurn_BackToForward_R)
        TV_MOVEMENT_UNIT(StrafeTurn_ForwardToBack_L) TV_MOVEMENT_UNIT(StrafeTurn_ForwardToBack_R)
        TV_MOVEMENT_UNIT(StrafeStart);
    luaBeginValueClass<CMovementConfig>(scope, "CMovementConfig", 0, constructMovementConfig)
        .field("teleportThreshold", &CMovementConfig::teleportThreshold)
        .field("convergenceSpeedThreshold", &CMovementConfig::convergenceSpeedThreshold)
        .field("convergenceTime", &CMovementConfig::convergenceTime)
        .field("minimumConvergenceTime", &CMovementConfig::minimumConvergenceTime)
        .field("impulseThreshold", &CMovementConfig::impulseThreshold)
        .field("gamerShouldStopSpeed", &CMovementConfig::gamerShouldStopSpeed)
        .field("lowUrgencyDeceleration", &CMovementConfig::lowUrgencyDeceleration)
        .field("lowUrgencyStrafeDeceleration", &CMovementConfig::lowUrgencyStrafeDeceleration)
        .field("strafeFacingCosa", &CMovementConfig::strafeFacingCosa)
        .field("strafeMovedirCosa", &CMovementConfig::strafeMovedirCosa)
        .field("strafeMinSpeed", &CMovementConfig::strafeMinSpeed)
        .field("turnrange_speed_bracket", &CMovementConfig::turnrange_speed_bracket)
        .field("turnrate_speed_bracket", &CMovementConfig::turnrate_speed_bracket)
        .field("animUnits", &CMovementConfig::animUnits)
        .field("strafe_min_distance_from_target", &CMovementConfig::strafe_min_distance_from_target)
        .field("strafe_max_distance_from_target", &CMovementConfig::strafe_max_distance_from_target)
        .field("movement_distance_for_min_strafe_distance", &CMovementConfig::movement_distance_for_min_strafe_distance)
        .field("movement_distance_for_max_strafe_distance", &CMovementConfig::movement_distance_for_max_strafe_distance)
        .field("min_run_distance_before_strafing", &CMovementConfig::min_run_distance_before_strafing)
        .method("getFaceBallDistance", &CMovementConfig::getFaceBallDistance)
        .method("setAnimUnits", &setMovementConfigUnits)
        .fetchSize();
}

void luaRegisterCMovementControllerContext(paLuaTableScope& scope)
{
    luaBeginValueClass<CMovementControllerContext>(scope, "CMovementControllerContext")
        .field("update", &CMovementControllerContext::update);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_MOVEMENT_UNIT
