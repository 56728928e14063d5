#include "game/characters/CIdleContext.h"

#include "engine/luabind/paLuaBind.h"

#include <new>

// ---------------------------------------------------------------- Lua classes "CIdleContext", "CIdleAnimateContext", "CIdleAnimateChannels"

paLuaClassInfo g_CIdleContextClassInfo;
paLuaClassInfo g_CIdleAnimateContextClassInfo;
paLuaClassInfo g_CIdleAnimateChannelsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIdleContext, g_CIdleContextRegistration);

namespace {

template <class T>
void construct(lua_State*, const paLuaClassInfo*, void* storage, int)
{
    ::new (storage) T();
}
template <class T>
void constructDefault(lua_State*, void* storage)
{
    ::new (storage) T();
}

} // namespace

void luaRegisterCIdleContext(paLuaTableScope& scope)
{
    luaBeginValueClass<CIdleContext>(scope, "CIdleContext", 0, construct<CIdleContext>).info()->defaultConstruct =
        constructDefault<CIdleContext>;
    luaBeginValueClass<CIdleAnimateContext>(scope, "CIdleAnimateContext", 0, construct<CIdleAnimateContext>);
    luaBeginValueClass<CIdleAnimateChannels>(scope, "CIdleAnimateChannels", 0, construct<CIdleAnimateChannels>);
}
