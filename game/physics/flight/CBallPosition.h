#pragma once
// Where the ball is and how fast it moves, as the physics (or a replay) last
// wrote it.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

struct CBallPosition {
    vec3 position;
    vec3 velocity;
};

PA_LUA_CLASS(CBallPosition, g_CBallPositionClassInfo);
extern int32_t g_CBallPositionRegistration;
void luaRegisterCBallPosition(paLuaTableScope& scope);
