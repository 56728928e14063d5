/*
 * Binds the joint matrix interface as a Lua class without methods, for bound classes to derive
 * from.
 */
#include "engine/asset/scene/IJointMatrixSource.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_IJointMatrixSourceClassInfo;
PA_LUA_REGISTRATION(luaRegisterIJointMatrixSource, g_IJointMatrixSourceRegistration);

void luaRegisterIJointMatrixSource(paLuaTableScope& scope)
{
    luaBeginClass<IJointMatrixSource>(scope, "IJointMatrixSource");
}
