/*
 * Binds the look-at record to Lua as a value class with directly accessible fields.
 */
#include "game/characters/records/CLookAtTarget.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CLookAtTargetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLookAtTarget, g_CLookAtTargetRegistration);

void luaRegisterCLookAtTarget(paLuaTableScope& scope)
{
    // Comes first because the pos field is itself a vec3.
    luaRunClassRegistration(scope, g_vec3Registration);
    luaBeginValueClass<CLookAtTarget>(scope, "CLookAtTarget")
        .defaultConstructed()
        .field("pos", &CLookAtTarget::pos)
        .field("fullHeadTurn", &CLookAtTarget::fullHeadTurn)
        .fetchSize();
}
