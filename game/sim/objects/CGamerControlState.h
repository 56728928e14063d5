#pragma once
// The record the scripts keep in game state for each controllable object
// (the pool "gamerControlStatePool"): which local gamer controls it, since
// when, and whether the switch was manual. A plain record; its fetch size is
// 32, and it is 32 bytes so that a job fetching it reads nothing beyond it.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CGamerControlState {
    static constexpr int32_t kFetchSize = 32;

    Time timeOfLastSwitch;
    int32_t localGamerIndex = -1; // 0-based; -1 without a value
    bool hasLocalGamerIndex = false;
    bool manualSwitch = false;
    uint8_t reserved[18] = {};
};

static_assert(sizeof(CGamerControlState) == CGamerControlState::kFetchSize, "a fetch record fills its fetch size");

PA_LUA_VALUE_CLASS(CGamerControlState, g_CGamerControlStateClassInfo);
extern int32_t g_CGamerControlStateRegistration;
void luaRegisterCGamerControlState(paLuaTableScope& scope);
