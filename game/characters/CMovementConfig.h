#pragma once
// The locomotion's configuration record. So far it holds what the movement
// prediction's correction reads, then what the movement commands and the
// braking estimate read; the players' capabilities add their fields here.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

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
};

// Whether the movement controller runs for a player this step: the
// prediction's correction is made only for players whose flag is set.
struct CMovementControllerContext {
    bool update = false;
};

static_assert(sizeof(CMovementConfig) == 32 && sizeof(CMovementControllerContext) == 1,
              "movement configuration layouts");

PA_LUA_VALUE_CLASS(CMovementConfig, g_CMovementConfigClassInfo);
PA_LUA_VALUE_CLASS(CMovementControllerContext, g_CMovementControllerContextClassInfo);
extern int32_t g_CMovementConfigRegistration;
void luaRegisterCMovementConfig(paLuaTableScope& scope);
extern int32_t g_CMovementControllerContextRegistration;
void luaRegisterCMovementControllerContext(paLuaTableScope& scope);
