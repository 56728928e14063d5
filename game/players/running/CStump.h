#pragma once
// The ends of the pitch, as runners, stumps, throws and backing-up fielders
// name them. Stored as an int32.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum CStump : int32_t {
    kStump_None = 0,
    kStump_StrikerEnd = 1,
    kStump_NonStrikerEnd = 2,
    kStumpCount = 3,
};

PA_LUA_VALUE_CLASS(CStump, g_CStumpClassInfo);
extern int32_t g_CStumpRegistration;
void luaRegisterCStump(paLuaTableScope& scope);
