#pragma once
// The name of the set-catch animation, handed to the interception knowledge
// job: a fetch record of one permanent-name id, "SetCatch" when new.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CSetCatchName {
    static const int32_t kFetchSize;
    uint32_t animName;

    CSetCatchName();
};
static_assert(sizeof(CSetCatchName) == 4, "the set-catch name is one name id");

PA_LUA_VALUE_CLASS(CSetCatchName, g_CSetCatchNameClassInfo);
extern int32_t g_CSetCatchNameRegistration;
// "CSetCatchName": getFetchSize, the read-only property animName.
void luaRegisterCSetCatchName(paLuaTableScope& scope);
