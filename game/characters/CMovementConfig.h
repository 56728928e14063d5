#pragma once
// The locomotion's tuning record that the scripts fill and hand to the
// movement controller, with the two sets of animation units it plays from
// (live play and dead-ball moments). A plain fetch record: the fielding jobs
// read it whole, so its layout is fixed (584 bytes, no pointers).
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/core/math/geometry/CRange.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

// The animation units the locomotion chooses its motions from, each an index
// into the player's CAnimUnits (-1: none), and the idle group it idles from.
struct CMovementAnimationUnits {
    static constexpr int32_t kIdleCapacity = 64;

    CAnimUnitRef Move, AdjustMove, Strafe, Turn, AdjustStrafe, StartFace_L, StartFace_R, StopFace_L, StopFace_R,
        WalkStop_L, WalkStop_R, IdleTurn_L, IdleTurn_R, StrafeTurn_BackToForward_L, StrafeTurn_BackToForward_R,
        StrafeTurn_ForwardToBack_L, StrafeTurn_ForwardToBack_R, StrafeStart;
    char Idle[kIdleCapacity] = {}; // zero-filled

    // An idle context keeps 47 bytes of a group name and selection compares
    // the two each step, so a longer name would never match: it is refused
    // whole (false, the field unchanged).
    static constexpr int32_t kIdleNameMax = 47;
    bool setIdle(const char* name);
};

struct CMovementConfig {
    static constexpr int32_t kFetchSize = 584;

    float turn_recovery_time = 0;
    // Degrees per second of turning that give full lean, and the seconds the
    // lean takes to move its range toward a target (out: below 0.1).
    float lean_turn_rate = 0;
    float lean_blendin_time = 0;
    float lean_blendout_time = 0;
    float footFactorVelocityRate = 0;
    float footFactorVelocityScale = 0;
    float footFactorTurnRate = 0;
    float footFactorTurnRateScale = 0;
    float pivotScale = 0;
    // Speeds (m/s) of the brackets (x, y, z, w) for turn rates and turn play
    // rates, and for turn ranges.
    vec4 turnrate_speed_bracket;
    vec4 turnrange_speed_bracket;
    vec2 spineBend;
    // m/s: above idle_velocity an idling player stops first; below
    // stop_velocity (and asked for no speed) a player wants to idle.
    float idle_velocity = 0;
    float stop_velocity = 0;
    float stopInterruptibleSpeed = 0;
    // Seconds of animation left at which a state hands over to its follow-on.
    float freezeTime = 0;
    float minSpeedToStartSlow = 0;
    float maxDesiredSpeedToStartSlow = 0;
    // Metres: a prediction further off than this is taken whole at once.
    float teleportThreshold = 0;
    // Metres per second: at or above it a player converges at full pace.
    float convergenceSpeedThreshold = 0;
    // Seconds over which a correction is spread.
    float convergenceTime = 0;
    float minimumConvergenceTime = 0;
    // Metres: smaller corrections are not made.
    float impulseThreshold = 0;
    float movementCommandLatency = 0;
    float alterVelocityDistanceThreshold = 0;
    float alterVelocityDistanceSlowdown = 0;
    float alterVelocityMinimumConvergenceTime = 0;
    float alterVelocityConvergenceTime = 0;
    // The strafe test: the cosines between the facing asked for and the way
    // to go, and between the way to go and the way moving, beyond which a
    // player strafes; and the speed below which moving does not count.
    float strafeFacingCosa = 0;
    float strafeMovedirCosa = 0;
    float strafeMinSpeed = 0;
    float startLayerMinimumAcceleration = 0;
    float startLayerDesiredSpeedThreshold = 0;
    float slowLayerMinimumDeceleration = 0;
    float slowLayerDesiredSpeedThreshold = 0;
    float decelerationThreshold = 0;
    CRange idle_turn_on_spot_playrate;
    float idleTurnDelay = 0;
    float idleTurnImmediateAngle = 0;
    float idleTurnDelayedAngle = 0;
    float idleTurnRestartAngle = 0;
    float idleTurnFaceRestartPercentage = 0;
    float minimumMovingToStrafingSwitchTime = 0;
    float minimumMovingToIdlingSwitchTime = 0;
    // The low-speed accelerations at urgency 0 (at urgency 1 the player's own
    // movement attributes apply), running and strafing.
    float acceleration_lowspeed_lowurgency = 0;
    float deceleration_lowspeed_lowurgency = 0;
    float strafe_acceleration_lowspeed_lowurgency = 0;
    float strafe_deceleration_lowspeed_lowurgency = 0;
    float idle_turnrate_lowurgency = 0;
    float walk_turnrate_lowurgency = 0;
    float jog_turnrate_lowurgency = 0;
    float run_turnrate_lowurgency = 0;
    float sprint_turnrate_lowurgency = 0;
    float idle_turnrange_lowurgency = 0;
    float walk_turnrange_lowurgency = 0;
    float jog_turnrange_lowurgency = 0;
    float run_turnrange_lowurgency = 0;
    float sprint_turnrange_lowurgency = 0;
    float strafe_turnrate_lowurgency = 0;
    float turn_playrate_lowurgency = 0;
    float start_face_playrate_lowurgency = 0;
    float strafe_start_playrate_lowurgency = 0;
    // m/s: a gamer's command that asks for no speed idles a player slower than this.
    float gamerShouldStopSpeed = 0;
    // Metres from the target within which the Adjust units are used.
    float adjustDistance = 0;
    // The distance from the target within which a player faces the ball
    // (getFaceBallDistance): the metres at the ends of a run, the runs (m)
    // that give them, and the least run before strafing.
    float strafe_min_distance_from_target = 0;
    float strafe_max_distance_from_target = 0;
    float movement_distance_for_min_strafe_distance = 0;
    float movement_distance_for_max_strafe_distance = 0;
    float min_run_distance_before_strafing = 0;
    CMovementAnimationUnits animUnits;
    CMovementAnimationUnits deadBallAnimUnits;

    // For a run from a to b: strafe_min_distance_from_target for a run of at
    // least movement_distance_for_min_strafe_distance, the max distance for
    // one of at most movement_distance_for_max_strafe_distance, linear
    // between; then at least min_run_distance_before_strafing of running
    // stays before it.
    float getFaceBallDistance(const vec2& a, const vec2& b) const;
};

// Whether the movement controller runs for a player this step: the
// prediction's correction is made only for players whose flag is set.
struct CMovementControllerContext {
    bool update = false;
};

static_assert(sizeof(CMovementAnimationUnits) == 136 && sizeof(CMovementConfig) == CMovementConfig::kFetchSize &&
                  std::is_trivially_copyable_v<CMovementConfig> && sizeof(CMovementControllerContext) == 1,
              "movement configuration layouts");

PA_LUA_VALUE_CLASS(CMovementAnimationUnits, g_CMovementAnimationUnitsClassInfo);
PA_LUA_VALUE_CLASS(CMovementConfig, g_CMovementConfigClassInfo);
PA_LUA_VALUE_CLASS(CMovementControllerContext, g_CMovementControllerContextClassInfo);
// Binds "CMovementConfig" and "CMovementAnimationUnits" (each unit an index, -1 none).
extern int32_t g_CMovementConfigRegistration;
void luaRegisterCMovementConfig(paLuaTableScope& scope);
extern int32_t g_CMovementControllerContextRegistration;
void luaRegisterCMovementControllerContext(paLuaTableScope& scope);
