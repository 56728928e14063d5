#include "engine/panet/session/PANetSession.h"

#include "engine/luabind/paLuaBind.h"

PANetSession::~PANetSession() { luaForgetObjectPointer(&g_CPANetSessionClassInfo, this); }

bool PANetSession::addListener(PANetSessionListener* listener)
{
    m_listeners.add(listener);
    return true;
}

void PANetSession::removeListener(PANetSessionListener* listener) { m_listeners.remove(listener); }

// ---------------------------------------------------------------- Lua class "CPANetSession"

paLuaClassInfo g_CPANetSessionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPANetSession, g_CPANetSessionRegistration);

void luaRegisterCPANetSession(paLuaTableScope& scope)
{
    luaBeginClass<PANetSession>(scope, "CPANetSession");
}
