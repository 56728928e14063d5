#pragma once
// Per attribute, a value that replaces the computed current value when it is
// above 0 (0 or less: no override, so no attribute can be overridden to 0).
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/attributes/paPlayerAttributeList.h"

#include <cstdint>
#include <type_traits>

struct CAttributeOverrides {
    float values[kAttributeCount] = {};
};

static_assert(sizeof(CAttributeOverrides) == 52 && std::is_trivially_copyable_v<CAttributeOverrides>);

PA_LUA_VALUE_CLASS(CAttributeOverrides, g_CAttributeOverridesClassInfo);
extern int32_t g_CAttributeOverridesRegistration;
void luaRegisterCAttributeOverrides(paLuaTableScope& scope);
