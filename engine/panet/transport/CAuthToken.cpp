#include "engine/panet/transport/CAuthToken.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CAuthTokenClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAuthToken, g_CAuthTokenRegistration);

// No constructor, methods or properties: tokens come from native code.
void luaRegisterCAuthToken(paLuaTableScope& scope) { luaBeginClass<CAuthToken>(scope, "CAuthToken"); }
