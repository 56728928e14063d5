#pragma once
// Every tuning block of the attribute system in one fetch record, handed to
// the attribute update: confidence, speed, reach and stamina modifiers (104 +
// 44 + 32 + 52 bytes, padded to 240). A new configuration is all zero; the
// scripts set the speed and reach blocks before the first update.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/update/CConfidenceConfig.h"
#include "game/players/update/detail/CReachConfig.h"
#include "game/players/update/detail/CSpeedConfig.h"
#include "game/players/update/detail/CStaminaModifiersConfig.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct alignas(16) CPlayerAttributeModifiersConfig {
    static constexpr int32_t kFetchSize = 240;

    CConfidenceConfig confidenceConfig;
    CSpeedConfig speedConfig;
    CReachConfig reachConfig;
    CStaminaModifiersConfig staminaModifiersConfig;
    uint32_t unused[2] = {}; // zero, so that equal records hash alike
};

static_assert(offsetof(CPlayerAttributeModifiersConfig, speedConfig) == 104 &&
                  offsetof(CPlayerAttributeModifiersConfig, reachConfig) == 148 &&
                  offsetof(CPlayerAttributeModifiersConfig, staminaModifiersConfig) == 180 &&
                  sizeof(CPlayerAttributeModifiersConfig) == CPlayerAttributeModifiersConfig::kFetchSize &&
                  std::is_trivially_copyable_v<CPlayerAttributeModifiersConfig>,
              "attribute configuration layout");

PA_LUA_VALUE_CLASS(CPlayerAttributeModifiersConfig, g_CPlayerAttributeModifiersConfigClassInfo);
// Binds "CPlayerAttributeModifiersConfig": reading one of its four block
// properties gives a view of the block inside the configuration, which keeps
// the configuration alive; assigning a value of the block's class copies it
// in.
extern int32_t g_CPlayerAttributeModifiersConfigRegistration;
void luaRegisterCPlayerAttributeModifiersConfig(paLuaTableScope& scope);
