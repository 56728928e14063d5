#pragma once
// The generic per-object position records of the game-state pools
// "positionInfoPool" and "velocityInfoPool", indexed by the object's 8-bit id.
#include "engine/core/jobs/paFetchSize.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

// Ground position (x, z) and facing direction.
struct CPositionInfo {
    vec2 position;
    vec2 facing;

    void set(const vec2& p, const vec2& f)
    {
        position = p;
        facing = f;
    }
    void addImpulse(const vec2& v)
    {
        position.x += v.x;
        position.y += v.y;
    }
};

// Ground velocity (x, z). Its value is 8 bytes, which is what an id pool
// holds per record (a pool's element size is its class's value size); a job
// slot over one record takes the plain record's fetch size, 16, and a
// script's value is stored in 16 bytes to match.
struct CVelocityInfo {
    vec2 velocity;
};

static_assert(sizeof(CPositionInfo) == 16 && sizeof(CVelocityInfo) == 8, "position record layouts");

PA_LUA_VALUE_CLASS(CPositionInfo, g_CPositionInfoClassInfo);
PA_LUA_VALUE_CLASS(CVelocityInfo, g_CVelocityInfoClassInfo);
// Binds "CPositionInfo" and "CVelocityInfo".
extern int32_t g_CPositionInfoRegistration;
void luaRegisterCPositionInfo(paLuaTableScope& scope);
