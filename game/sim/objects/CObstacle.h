#pragma once
// A player's or a stump's disc on the ground, one record per object id in the
// game-state pool "obstaclePool". The record is cloned and hashed with the game
// state, so its field order and widths are fixed.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

// Who gives way when two discs overlap: a smaller value yields to a larger.
enum CMovablePriority : int32_t {
    kMovablePriority_Umpire = 0,
    kMovablePriority_Fielder = 1,
    kMovablePriority_Batsman = 2,
    kMovablePriority_Stump = 3,
    kMovablePriorityCount = 4,
};

struct CObstacle {
    float radius = 0.0f;          // disc on the ground, m
    float avoidanceRadius = 0.0f; // kept clear by path-avoidance steering, m
    int32_t movablePriority = kMovablePriority_Umpire;
    uint8_t movable = 0;               // may be pushed this step
    uint8_t actionAllowsCollision = 0; // the current action lets it be pushed
    uint8_t collidable = 0;            // takes part in disc overlaps
};

static_assert(sizeof(CObstacle) == 16 && alignof(CObstacle) == 4, "obstacle record layout");
static_assert(offsetof(CObstacle, movablePriority) == 8 && offsetof(CObstacle, movable) == 12 &&
                  offsetof(CObstacle, actionAllowsCollision) == 13 && offsetof(CObstacle, collidable) == 14,
              "obstacle record offsets");

PA_LUA_VALUE_CLASS(CObstacle, g_CObstacleClassInfo);
PA_LUA_VALUE_CLASS(CMovablePriority, g_CMovablePriorityClassInfo);
// Binds "CObstacle" and the enum "CMovablePriority".
extern int32_t g_CObstacleRegistration;
void luaRegisterCObstacle(paLuaTableScope& scope);
