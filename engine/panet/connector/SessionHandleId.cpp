/*
 * Makes the session handle id known to Lua, with validity as its one question.
 */
#include "engine/panet/connector/SessionHandleId.h"

#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "SessionHandleId"

paLuaClassInfo g_SessionHandleIdClassInfo;
PA_LUA_REGISTRATION(luaRegisterSessionHandleId, g_SessionHandleIdRegistration);

// Ids come from session handles (CPANetSessionHandle:getId).
void luaRegisterSessionHandleId(paLuaTableScope& scope)
{
    // A default-constructed id holds -1, so isValid answers false for it.
    luaBeginValueClass<SessionHandleId>(scope, "SessionHandleId")
        .defaultConstructed()
        .method("isValid", &SessionHandleId::isValid);
}
