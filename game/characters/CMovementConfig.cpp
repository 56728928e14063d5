/*
 * Works out how far from its target a running player turns to face the ball, and exposes the
 * movement tuning records to Lua. Scripts create the records as values, fill them field by field,
 * and can copy in a whole set of units with setAnimUnits. Animation units cross to Lua as plain
 * integers through a pair of accessor templates, while the idle group name goes through setIdle,
 * whose refusal becomes a Lua error.
 */
#include "game/characters/CMovementConfig.h"

#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

// The long-run test comes first and wins ties, so with both run thresholds left at 0 even an empty
// run starts from strafe_min_distance_from_target.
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
        // g is 1 at the short-run end and 0 at the long-run end. If runs of 10 m and 20 m give 6 m
        // and 2 m, a 15 m run has g = 0.5 and r = 2 + 4 * 0.5 = 4 m.
        g = clamp1(g, 0.0f, 1.0f);
        r = strafe_min_distance_from_target + (strafe_max_distance_from_target - strafe_min_distance_from_target) * g;
    }
    // A run that lies wholly within r is left alone, as nothing comes before the strafe. Otherwise
    // r shrinks until the least run fits: with d = 5, r = 4 and a least run of 3, the 1 m left
    // over is too short and r becomes 2.
    if (d - r > 0.0f && d - r < min_run_distance_before_strafing)
        r = d - min_run_distance_before_strafing;
    return r;
}

bool CMovementAnimationUnits::setIdle(const char* name)
{
    // Null is taken as the empty name, since strlen must not be given null.
    const char* text = name ? name : "";
    // The capacity passed is 48 (47 bytes and the terminator), not the field's 64, so names too
    // long to match are turned away here.
    return writeFixedIdentifier(Idle, kIdleNameMax + 1, text, std::strlen(text));
}

paLuaClassInfo g_CMovementAnimationUnitsClassInfo;
paLuaClassInfo g_CMovementConfigClassInfo;
paLuaClassInfo g_CMovementControllerContextClassInfo;
// CMovementAnimationUnits has no registration of its own: luaRegisterCMovementConfig binds it
// along with the config.
PA_LUA_REGISTRATION(luaRegisterCMovementConfig, g_CMovementConfigRegistration);
PA_LUA_REGISTRATION(luaRegisterCMovementControllerContext, g_CMovementControllerContextRegistration);

namespace {

// The member pointer is a template argument, so each unit gets its own plain function whose
// address .property can take.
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
// Placement new runs the member initializers in storage the caller supplies, so a script's new
// config starts with its plain floats at 0.
void constructMovementConfig(lua_State*, const paLuaClassInfo*, void* storage, int)
{
    new (storage) CMovementConfig();
}

// The member's name doubles as its Lua key, so renaming a member breaks the scripts that set it.
#define TV_CONFIG_FIELD(name) .field(#name, &CMovementConfig::name)
#define TV_MOVEMENT_UNIT(name) \
    .property(#name, &movementUnitIndex<&CMovementAnimationUnits::name>, \
              &setMovementUnitIndex<&CMovementAnimationUnits::name>)

const char* movementUnitsIdle(const CMovementAnimationUnits& units) { return units.Idle; }
void movementUnitsSetIdle(CMovementAnimationUnits& units, lua_State* L, const char* name)
{
    // luaL_error does not return, so a refused name stops the script at the assignment and the old
    // name stays.
    if (!units.setIdle(name))
        luaL_error(L, "Idle \"%s\" is longer than %d bytes", name, int(CMovementAnimationUnits::kIdleNameMax));
}

// Copies the set by value: a script that changes its units afterwards must call this again.
// deadBallAnimUnits is untouched and has its own field.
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
        TV_MOVEMENT_UNIT(StrafeStart)
        .property("Idle", &movementUnitsIdle, &movementUnitsSetIdle);
    // The units class is already bound above when animUnits and deadBallAnimUnits, fields of that
    // type, are bound here.
    luaBeginValueClass<CMovementConfig>(scope, "CMovementConfig", 0, constructMovementConfig)
        TV_CONFIG_FIELD(turn_recovery_time) TV_CONFIG_FIELD(lean_turn_rate) TV_CONFIG_FIELD(lean_blendin_time)
        TV_CONFIG_FIELD(lean_blendout_time) TV_CONFIG_FIELD(footFactorVelocityRate)
        TV_CONFIG_FIELD(footFactorVelocityScale) TV_CONFIG_FIELD(footFactorTurnRate)
        TV_CONFIG_FIELD(footFactorTurnRateScale) TV_CONFIG_FIELD(pivotScale) TV_CONFIG_FIELD(turnrate_speed_bracket)
        TV_CONFIG_FIELD(turnrange_speed_bracket) TV_CONFIG_FIELD(spineBend) TV_CONFIG_FIELD(idle_velocity)
        TV_CONFIG_FIELD(stop_velocity) TV_CONFIG_FIELD(stopInterruptibleSpeed) TV_CONFIG_FIELD(freezeTime)
        TV_CONFIG_FIELD(minSpeedToStartSlow) TV_CONFIG_FIELD(maxDesiredSpeedToStartSlow)
        TV_CONFIG_FIELD(teleportThreshold) TV_CONFIG_FIELD(convergenceSpeedThreshold) TV_CONFIG_FIELD(convergenceTime)
        TV_CONFIG_FIELD(minimumConvergenceTime) TV_CONFIG_FIELD(impulseThreshold)
        TV_CONFIG_FIELD(movementCommandLatency) TV_CONFIG_FIELD(alterVelocityDistanceThreshold)
        TV_CONFIG_FIELD(alterVelocityDistanceSlowdown) TV_CONFIG_FIELD(alterVelocityMinimumConvergenceTime)
        TV_CONFIG_FIELD(alterVelocityConvergenceTime) TV_CONFIG_FIELD(strafeFacingCosa)
        TV_CONFIG_FIELD(strafeMovedirCosa) TV_CONFIG_FIELD(strafeMinSpeed)
        TV_CONFIG_FIELD(startLayerMinimumAcceleration) TV_CONFIG_FIELD(startLayerDesiredSpeedThreshold)
        TV_CONFIG_FIELD(slowLayerMinimumDeceleration) TV_CONFIG_FIELD(slowLayerDesiredSpeedThreshold)
        TV_CONFIG_FIELD(decelerationThreshold) TV_CONFIG_FIELD(idle_turn_on_spot_playrate)
        TV_CONFIG_FIELD(idleTurnDelay) TV_CONFIG_FIELD(idleTurnImmediateAngle) TV_CONFIG_FIELD(idleTurnDelayedAngle)
        TV_CONFIG_FIELD(idleTurnRestartAngle) TV_CONFIG_FIELD(idleTurnFaceRestartPercentage)
        TV_CONFIG_FIELD(minimumMovingToStrafingSwitchTime) TV_CONFIG_FIELD(minimumMovingToIdlingSwitchTime)
        TV_CONFIG_FIELD(acceleration_lowspeed_lowurgency) TV_CONFIG_FIELD(deceleration_lowspeed_lowurgency)
        TV_CONFIG_FIELD(strafe_acceleration_lowspeed_lowurgency)
        TV_CONFIG_FIELD(strafe_deceleration_lowspeed_lowurgency) TV_CONFIG_FIELD(idle_turnrate_lowurgency)
        TV_CONFIG_FIELD(walk_turnrate_lowurgency) TV_CONFIG_FIELD(jog_turnrate_lowurgency)
        TV_CONFIG_FIELD(run_turnrate_lowurgency) TV_CONFIG_FIELD(sprint_turnrate_lowurgency)
        TV_CONFIG_FIELD(idle_turnrange_lowurgency) TV_CONFIG_FIELD(walk_turnrange_lowurgency)
        TV_CONFIG_FIELD(jog_turnrange_lowurgency) TV_CONFIG_FIELD(run_turnrange_lowurgency)
        TV_CONFIG_FIELD(sprint_turnrange_lowurgency) TV_CONFIG_FIELD(strafe_turnrate_lowurgency)
        TV_CONFIG_FIELD(turn_playrate_lowurgency) TV_CONFIG_FIELD(start_face_playrate_lowurgency)
        TV_CONFIG_FIELD(strafe_start_playrate_lowurgency) TV_CONFIG_FIELD(gamerShouldStopSpeed)
        TV_CONFIG_FIELD(adjustDistance) TV_CONFIG_FIELD(strafe_min_distance_from_target)
        TV_CONFIG_FIELD(strafe_max_distance_from_target) TV_CONFIG_FIELD(movement_distance_for_min_strafe_distance)
        TV_CONFIG_FIELD(movement_distance_for_max_strafe_distance) TV_CONFIG_FIELD(min_run_distance_before_strafing)
        TV_CONFIG_FIELD(animUnits) TV_CONFIG_FIELD(deadBallAnimUnits)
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
#undef TV_CONFIG_FIELD
