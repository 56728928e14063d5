#pragma once
// The tunables with which the bat moves between a player's hand locators:
// interpolation times and distances, and the distances beyond which it is
// placed at once. All 0 until the scripts set them; the code that moves the
// bat reads them.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/physics/flight/CBallConfig.h"

#include <type_traits>

struct CBatConfig : paLocatorLerpConfig {};
static_assert(sizeof(CBatConfig) == 36 && std::is_trivially_copyable_v<CBatConfig>, "nine floats");

PA_LUA_VALUE_CLASS(CBatConfig, g_CBatConfigClassInfo);
extern int32_t g_CBatConfigRegistration;
// "CBatConfig": the nine fields, read-write.
void luaRegisterCBatConfig(paLuaTableScope& scope);
