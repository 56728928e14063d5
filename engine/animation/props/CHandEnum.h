#pragma once
// Which hand: a player's batting or bowling hand, or none.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum CHandEnum : int32_t { kHand_None = 0, kHand_Left = 1, kHand_Right = 2, kHandCount = 3 };

PA_LUA_VALUE_CLASS(CHandEnum, g_CHandEnumClassInfo);
// Binds the enum "CHandEnum".
extern int32_t g_CHandEnumRegistration;
void luaRegisterCHandEnum(paLuaTableScope& scope);
