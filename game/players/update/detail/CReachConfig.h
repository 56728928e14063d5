#pragma once
// The body measures of the attribute configuration (lengths in metres): the
// block "reachConfig". The scripts set every field; nothing has a default.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

struct CReachConfig {
    float height_min = 0.0f; // body height at normalised height 0
    float height_max = 0.0f;
    float chest_minHeight = 0.0f;
    float chest_maxHeight = 0.0f;
    float knee_minHeight = 0.0f;
    float knee_maxHeight = 0.0f;
    float wingspan_to_height_ratio = 0.0f;     // half of it is the player's reach
    float reach_height_to_height_ratio = 0.0f; // raised hands over body height
};

static_assert(sizeof(CReachConfig) == 32 && std::is_trivially_copyable_v<CReachConfig>);

PA_LUA_VALUE_CLASS(CReachConfig, g_CReachConfigClassInfo);
extern int32_t g_CReachConfigRegistration;
void luaRegisterCReachConfig(paLuaTableScope& scope);
