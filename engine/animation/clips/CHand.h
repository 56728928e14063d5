#pragma once
// A player's hand, as the match set-up and the striker's movement
// information name it.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum CHand : int32_t { CHand_Left = 0, CHand_Right = 1, CHand_None = 2, CHand_Count = 3 };

// "Right" and "Left" in any case; any other text (or none) is None.
CHand handFromText(const char* text);

PA_LUA_VALUE_CLASS(CHand, g_CHandClassInfo);
extern int32_t g_CHandRegistration;
// The enum "CHand" (Left, Right, None; Count).
void luaRegisterCHand(paLuaTableScope& scope);
