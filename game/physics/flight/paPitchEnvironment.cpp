#include "game/physics/flight/paPitchEnvironment.h"

#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "paPitchEnvironment"

paLuaClassInfo g_paPitchEnvironmentClassInfo;
PA_LUA_REGISTRATION(luaRegisterPitchEnvironment, g_paPitchEnvironmentRegistration);

void luaRegisterPitchEnvironment(paLuaTableScope& scope) { luaBeginClass<paPitchEnvironment>(scope, "paPitchEnvironment"); }
