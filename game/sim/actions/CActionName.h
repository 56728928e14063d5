#pragma once
// A fixed 32-byte action name, one per player in the game-state member
// "actionNamePool": zero-padded, with no terminator when the name fills
// all 32 bytes.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CActionName {
    static constexpr int32_t kBytes = 32;
    char name[kBytes] = {};
};

static_assert(sizeof(CActionName) == 32, "CActionName is 32 bytes");

PA_LUA_VALUE_CLASS(CActionName, g_CActionNameClassInfo);
extern int32_t g_CActionNameRegistration;
void luaRegisterCActionName(paLuaTableScope& scope);
