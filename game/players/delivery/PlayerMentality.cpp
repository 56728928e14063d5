#include "game/players/delivery/PlayerMentality.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

// ---------------------------------------------------------------- Lua enum "PlayerMentality"

paLuaClassInfo g_PlayerMentalityClassInfo;
PA_LUA_REGISTRATION(luaRegisterPlayerMentality, g_PlayerMentalityRegistration);

void luaRegisterPlayerMentality(paLuaTableScope& scope)
{
    // ORDER: PlayerMentality.
    static const char* const kNames[kPlayerMentalityCount] = {"Aggressive", "Brute",   "Conservative",
                                                              "Opportunist", "Precise", "Radical"};
    luaAddEnum(scope.state(), &g_PlayerMentalityClassInfo, "PlayerMentality", kNames, kPlayerMentalityCount);
}
