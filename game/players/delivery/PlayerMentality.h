#pragma once
// A player's batting mentality, kept with the player's identity.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum PlayerMentality : int32_t {
    kMentality_Aggressive = 0,
    kMentality_Brute = 1,
    kMentality_Conservative = 2,
    kMentality_Opportunist = 3,
    kMentality_Precise = 4,
    kMentality_Radical = 5,
    kPlayerMentalityCount = 6,
};

PA_LUA_VALUE_CLASS(PlayerMentality, g_PlayerMentalityClassInfo);
// Binds the enum "PlayerMentality".
extern int32_t g_PlayerMentalityRegistration;
void luaRegisterPlayerMentality(paLuaTableScope& scope);
