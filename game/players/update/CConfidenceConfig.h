#pragma once
// How confidence moves each attribute: per attribute a {min, max} pair. min
// applies below confidence 0.5 (a negative min is the full penalty at
// confidence 0, fading out at 0.5); max above it (a bonus of |max| at
// confidence 1). The block "confidenceConfig" of the attribute configuration.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/attributes/paPlayerAttributeList.h"

#include <cstdint>
#include <type_traits>

struct CConfidenceConfig {
    struct Pair {
        float min = 0.0f;
        float max = 0.0f;
    };
    Pair values[kAttributeCount] = {};
};

static_assert(sizeof(CConfidenceConfig) == 104 && std::is_trivially_copyable_v<CConfidenceConfig>);

PA_LUA_VALUE_CLASS(CConfidenceConfig, g_CConfidenceConfigClassInfo);
// Binds "CConfidenceConfig": each attribute a property whose value is a new
// table {min = , max = }; assigning a table sets both (a missing key is 0).
extern int32_t g_CConfidenceConfigRegistration;
void luaRegisterCConfidenceConfig(paLuaTableScope& scope);
