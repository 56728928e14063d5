#pragma once
// An object's slot for its current action, one per object in the game-state
// pool "actionContextPool": the action is a script table held in the
// state's reference map under `guid`.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/ids/CGuid.h"

#include <cstdint>

class CGameEntityManager;

struct CActionContext {
    CGuid guid;
    // Script-owned.
    bool locked = false;
    uint8_t reserved[7] = {};

    // Releases the state's reference under a non-zero guid and zeroes it.
    void clearAction(CGameEntityManager& state);
};

static_assert(sizeof(CActionContext) == 16, "CActionContext is 16 bytes");

PA_LUA_VALUE_CLASS(CActionContext, g_CActionContextClassInfo);
extern int32_t g_CActionContextRegistration;
void luaRegisterCActionContext(paLuaTableScope& scope);
