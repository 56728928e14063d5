#pragma once
// A player's influences on the attribute update, in the pool
// "playerAttributeModifiersPool": confidence and stamina (0 to 1), the side
// whose difficulty modifier applies, and the penalty indices into the speed
// configuration's penalties (3: none). The attribute modifier process fills
// it each step and the stamina process refreshes the stamina.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

struct CPlayerAttributeModifiers {
    float confidence = 0.0f;
    float stamina = 0.0f;
    int32_t side = 0; // ESide: 1 Home, 2 Away
    int32_t movementPenaltyIndex = 0;
    int32_t armPenaltyIndex = 0;
};

static_assert(sizeof(CPlayerAttributeModifiers) == 20 && std::is_trivially_copyable_v<CPlayerAttributeModifiers>);

PA_LUA_VALUE_CLASS(CPlayerAttributeModifiers, g_CPlayerAttributeModifiersClassInfo);
// Binds "CPlayerAttributeModifiers": confidence and side, read-only.
extern int32_t g_CPlayerAttributeModifiersRegistration;
void luaRegisterCPlayerAttributeModifiers(paLuaTableScope& scope);
