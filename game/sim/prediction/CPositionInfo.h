#pragma once
// The generic per-object position records of the game-state pools
// "positionInfoPool" and "velocityInfoPool", indexed by the object's 8-bit id.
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
    static constexpr int32_t kFetchSize = 16;
};

// Ground velocity (x, z). Pools hold 8-byte records, and a job slot over one
// record (its fetch size) is the record itself: a kernel reads and writes
// every byte of its slots, and a script's value holds no more.
struct CVelocityInfo {
    vec2 velocity;
    static constexpr int32_t kFetchSize = 8;
};

static_assert(sizeof(CPositionInfo) == 16 && sizeof(CVelocityInfo) == 8, "position record layouts");
static_assert(CPositionInfo::kFetchSize == sizeof(CPositionInfo) && CVelocityInfo::kFetchSize == sizeof(CVelocityInfo),
              "a fetch is the whole record");

PA_LUA_VALUE_CLASS(CPositionInfo, g_CPositionInfoClassInfo);
PA_LUA_VALUE_CLASS(CVelocityInfo, g_CVelocityInfoClassInfo);
// Binds "CPositionInfo" and "CVelocityInfo".
extern int32_t g_CPositionInfoRegistration;
void luaRegisterCPositionInfo(paLuaTableScope& scope);
