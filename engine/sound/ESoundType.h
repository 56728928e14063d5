#pragma once
// The kinds of sound scripts name; nothing native reads them.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum ESoundType : int32_t { SoundType_FmodEvent = 0, SoundType_WavFile = 1, SoundType_Count = 2 };

PA_LUA_VALUE_CLASS(ESoundType, g_ESoundTypeClassInfo);
extern int32_t g_ESoundTypeRegistration;
void luaRegisterESoundType(paLuaTableScope& scope);
