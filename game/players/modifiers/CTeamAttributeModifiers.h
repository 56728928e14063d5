#pragma once
// The two teams' difficulty modifiers, Home first, handed to the attribute
// update as one input. Registered with CGlobalAttributeModifiers.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/modifiers/CDifficultyModifier.h"

#include <cstdint>
#include <type_traits>

struct CTeamAttributeModifiers {
    CDifficultyModifier sides[2]; // ESide 1 (Home) and 2 (Away)

    // The modifier of side 1 or 2; null for any other side.
    const CDifficultyModifier* forSide(int32_t side) const
    {
        return side == 1 || side == 2 ? &sides[side - 1] : nullptr;
    }
    int32_t getFetchSize() const { return int32_t(sizeof(CTeamAttributeModifiers)); }
};

static_assert(sizeof(CTeamAttributeModifiers) == 104 && std::is_trivially_copyable_v<CTeamAttributeModifiers>);

PA_LUA_VALUE_CLASS(CTeamAttributeModifiers, g_CTeamAttributeModifiersClassInfo);
// Binds "CTeamAttributeModifiers" (setDifficultyConfig(side 1 or 2,
// modifier), getFetchSize) and runs CGlobalAttributeModifiers' registration.
extern int32_t g_CTeamAttributeModifiersRegistration;
void luaRegisterCTeamAttributeModifiers(paLuaTableScope& scope);
