/*
 * Implements the holders' count of requests and the default behaviour of a request that accepts no
 * state. Each hold must be paired with one drop or handOver; an unpaired one is fatal.
 */
#include "engine/panet/lockstep/requests/CRequest.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"

CRequest::~CRequest() = default;

bool CRequest::accepts(Time, StateRef) { return false; }

void CRequest::apply(Time, StateRef, bool&) {}

void CRequest::hold()
{
    if (m_useCount++ == 0)
        addRef();
}

void CRequest::drop()
{
    if (m_useCount <= 0)
        paFatal("CRequest: a reference dropped that was never taken (%s)", typeName().c_str());
    // With two holders the first drop only lowers the count to 1; the second reaches 0 and
    // destroys the request, so callers must not touch it afterwards.
    if (--m_useCount == 0 && release())
        destroy();
}

void CRequest::handOver()
{
    if (m_useCount <= 0)
        paFatal("CRequest: a reference handed over that was never taken (%s)", typeName().c_str());
    if (--m_useCount == 0)
        setTable(kWeakTable);
}

// ---------------------------------------------------------------- Lua class "CRequest"

paLuaClassInfo g_CRequestClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRequest, g_CRequestRegistration);

// Scripts see requests only through their own classes, which derive from it.
void luaRegisterCRequest(paLuaTableScope& scope) { luaBeginClass<CRequest>(scope, "CRequest"); }
