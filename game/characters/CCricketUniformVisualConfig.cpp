#include "game/characters/CCricketUniformVisualConfig.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CCricketUniformVisualConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCricketUniformVisualConfig, g_CCricketUniformVisualConfigRegistration);

void luaRegisterCCricketUniformVisualConfig(paLuaTableScope& scope)
{
    luaBeginClass<CCricketUniformVisualConfig>(scope, "CCricketUniformVisualConfig")
        .ownedConstructor<>()
        .method("set", &CCricketUniformVisualConfig::set);
}
