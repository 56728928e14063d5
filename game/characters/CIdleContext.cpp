#include "game/characters/CIdleContext.h"

#include "engine/luabind/paLuaBind.h"


// ---------------------------------------------------------------- Lua classes "CIdleContext", "CIdleAnimateContext", "CIdleAnimateChannels"

paLuaClassInfo g_CIdleContextClassInfo;
paLuaClassInfo g_CIdleAnimateContextClassInfo;
paLuaClassInfo g_CIdleAnimateChannelsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIdleContext, g_CIdleContextRegistration);

void luaRegisterCIdleContext(paLuaTableScope& scope)
{
    luaBeginValueClass<CIdleContext>(scope, "CIdleContext").defaultConstructed();
    luaBeginValueClass<CIdleAnimateContext>(scope, "CIdleAnimateContext", 0, luaConstructValue<CIdleAnimateContext>);
    luaBeginValueClass<CIdleAnimateChannels>(scope, "CIdleAnimateChannels", 0, luaConstructValue<CIdleAnimateChannels>);
}
