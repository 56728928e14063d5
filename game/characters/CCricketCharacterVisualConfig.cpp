/*
 * Registers the 236-byte appearance record with Lua as a class that scripts can construct, with
 * set copying another record over it whole.
 */
#include "game/characters/CCricketCharacterVisualConfig.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CCricketCharacterVisualConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCricketCharacterVisualConfig, g_CCricketCharacterVisualConfigRegistration);

void luaRegisterCCricketCharacterVisualConfig(paLuaTableScope& scope)
{
    luaBeginClass<CCricketCharacterVisualConfig>(scope, "CCricketCharacterVisualConfig")
        .ownedConstructor<>()
        .method("set", &CCricketCharacterVisualConfig::set);
}
