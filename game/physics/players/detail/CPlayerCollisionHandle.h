#pragma once
// A player's switch for the ball-player collision: whether it is enabled and
// whether the player can be hit. A new handle is disabled and collidable;
// initPlayerCollisionHandle(handle, scene, id, guid) clears both.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

struct CPlayerCollisionHandle {
    bool enabled = false;
    bool collidable = true;
};

static_assert(sizeof(CPlayerCollisionHandle) == 2 && offsetof(CPlayerCollisionHandle, collidable) == 1,
              "player collision handle layout");

PA_LUA_VALUE_CLASS(CPlayerCollisionHandle, g_CPlayerCollisionHandleClassInfo);
extern int32_t g_CPlayerCollisionHandleRegistration;
// "CPlayerCollisionHandle" and the function initPlayerCollisionHandle.
void luaRegisterCPlayerCollisionHandle(paLuaTableScope& scope);
