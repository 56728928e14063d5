#pragma once
// The locomotion's configuration record. So far it holds what the movement
// prediction's correction reads, then what the movement commands and the
// braking estimate read; the players' capabilities add their fields here.
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

// The animation units the locomotion chooses its motions from, each an index
// into the player's CAnimUnits (-1: none). The least form: the references only.
struct CMovementAnimationUnits {
    CAnimUnitRef Move, AdjustMove, Strafe, Turn, AdjustStrafe, StartFace_L, StartFace_R, StopFace_L, StopFace_R,
        WalkStop_L, WalkStop_R, IdleTurn_L, IdleTurn_R, StrafeTurn_BackToForward_L, StrafeTurn_BackToForward_R,
        StrafeTurn_ForwardToBack_L, StrafeTurn_ForwardToBack_R, StrafeStart;
};

struct CMovementConfig {
    // Metres: a prediction further off than this is taken whole at once.
    float teleportThreshold = 0;
    // Metres per second: at or above it a player converges at full pace.
    float convergenceSpeedThreshold = 0;
    // Seconds over which a correction is spread.
    float convergenceTime = 0;
    float minimumConvergenceTime = 0;
    // Metres: smaller corrections are not made.
    float impulseThreshold = 0;
    // m/s: a gamer's command that asks for no speed idles a player slower than this.
    float gamerShouldStopSpeed = 0;
    // m/s^2: the low-speed deceleration at urgency 0, running and strafing
    // (at urgency 1 the player's own movement attributes apply).
    float lowUrgencyDeceleration = 0;
    float lowUrgencyStrafeDeceleration = 0;
    // The strafe test: the cosines between the facing asked for and the way
    // to go, and between the way to go and the way moving, beyond which a
    // player strafes; and the speed below which moving does not count.
    float strafeFacingCosa = 0;
    float strafeMovedirCosa = 0;
    float strafeMinSpeed = 0;
    // Speeds (m/s) at which the turn ranges and the turn play rates reach
    // walk, jog, run and sprint (x, y, z, w).
    vec4 turnrange_speed_bracket;
    vec4 turnrate_speed_bracket;
    CMovementAnimationUnits animUnits;
    // The distance from the target within which a player faces the ball
    // (getFaceBallDistance): the metres at the ends of a run, the runs (m)
    // that give them, and the least run before strafing.
    float strafe_min_distance_from_target = 0;
    float strafe_max_distance_from_target = 0;
    float movement_distance_for_min_strafe_distance = 0;
    float movement_distance_for_max_strafe_distance = 0;
    float min_run_distance_before_strafing = 0;
    uint8_t reserved[8] = {}; // to the fetch size: jobs read the whole 176 bytes

    static constexpr int32_t kFetchSize = 176;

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

static_assert(sizeof(CMovementAnimationUnits) == 72 && sizeof(CMovementConfig) == CMovementConfig::kFetchSize &&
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
