#include "game/players/bat/detail/CBatConfig.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBatConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBatConfig, g_CBatConfigRegistration);

void luaRegisterCBatConfig(paLuaTableScope& scope)
{
    using C = CBatConfig;
    luaBeginValueClass<C>(scope, "CBatConfig", 0, luaConstructValue<C>)
        TV_LOCATOR_LERP_FIELDS(C);
}
