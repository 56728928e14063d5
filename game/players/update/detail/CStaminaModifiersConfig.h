#pragma once
// Per attribute, the fraction of the base value added at zero stamina,
// scaled by (1 - stamina): the block "staminaModifiersConfig" of the
// attribute configuration.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/attributes/paPlayerAttributeList.h"

#include <cstdint>
#include <type_traits>

struct CStaminaModifiersConfig {
    float values[kAttributeCount] = {};
};

static_assert(sizeof(CStaminaModifiersConfig) == 52 && std::is_trivially_copyable_v<CStaminaModifiersConfig>);

PA_LUA_VALUE_CLASS(CStaminaModifiersConfig, g_CStaminaModifiersConfigClassInfo);
extern int32_t g_CStaminaModifiersConfigRegistration;
void luaRegisterCStaminaModifiersConfig(paLuaTableScope& scope);
