#pragma once
// The match-wide influences on the attribute update: the weather modifier,
// then the attribute overrides, handed to the attribute update as one input.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/modifiers/CAttributeOverrides.h"
#include "game/players/modifiers/CWeatherModifier.h"

#include <cstdint>
#include <type_traits>

struct CGlobalAttributeModifiers {
    CWeatherModifier weather;
    CAttributeOverrides overrides;

    int32_t getFetchSize() const { return int32_t(sizeof(CGlobalAttributeModifiers)); }
};

static_assert(sizeof(CGlobalAttributeModifiers) == 104 && std::is_trivially_copyable_v<CGlobalAttributeModifiers>);

PA_LUA_VALUE_CLASS(CGlobalAttributeModifiers, g_CGlobalAttributeModifiersClassInfo);
// Binds "CGlobalAttributeModifiers" (setWeatherModifiers,
// setAttributeOverrides, getFetchSize).
extern int32_t g_CGlobalAttributeModifiersRegistration;
void luaRegisterCGlobalAttributeModifiers(paLuaTableScope& scope);
