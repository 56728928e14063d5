#include "game/players/PlayerMentality.h"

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
    paLuaEnumBuilder mentality;
    luaBeginEnum(scope.state(), mentality, &g_PlayerMentalityClassInfo, "PlayerMentality");
    for (int32_t i = 0; i < kPlayerMentalityCount; ++i)
        mentality.addValue(i, kNames[i]);
    mentality.setCount(kPlayerMentalityCount);
    mentality.close();
}
