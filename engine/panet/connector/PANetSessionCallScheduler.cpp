#include "engine/panet/connector/PANetSessionCallScheduler.h"

#include "engine/luabind/paLuaBind.h"

PANetSessionCallScheduler::~PANetSessionCallScheduler()
{
    luaForgetObjectPointer(&g_PANetSessionCallSchedulerClassInfo, this);
}

// ---------------------------------------------------------------- Lua class "PANetSessionCallScheduler"

paLuaClassInfo g_PANetSessionCallSchedulerClassInfo;
PA_LUA_REGISTRATION(luaRegisterPANetSessionCallScheduler, g_PANetSessionCallSchedulerRegistration);

// The session connector owns it; scripts only pass it along.
void luaRegisterPANetSessionCallScheduler(paLuaTableScope& scope)
{
    luaBeginClass<PANetSessionCallScheduler>(scope, "PANetSessionCallScheduler");
}
