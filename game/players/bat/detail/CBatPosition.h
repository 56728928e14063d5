#pragma once
// A bat position the scripts keep: one vec3, 0 when new.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <type_traits>

struct CBatPosition {
    vec3 position{0.0f, 0.0f, 0.0f};
};
static_assert(std::is_trivially_copyable_v<CBatPosition>, "a plain value");

PA_LUA_VALUE_CLASS(CBatPosition, g_CBatPositionClassInfo);
extern int32_t g_CBatPositionRegistration;
// "CBatPosition": `position`, read-write.
void luaRegisterCBatPosition(paLuaTableScope& scope);
