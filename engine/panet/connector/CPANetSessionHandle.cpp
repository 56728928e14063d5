/*
 * Gives scripts a handle that stores just an id and a watched connector pointer, not the call or
 * its session. The queries about the session go through findCall, which searches the connector's
 * list again, so the answer follows the call's present state. Disposing requests the close and
 * cuts the link to the connector; destroying the handle requests no close.
 */
#include "engine/panet/connector/CPANetSessionHandle.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/session/PANetSession.h"

CPANetSessionHandle::CPANetSessionHandle(CSessionConnector* connector, int32_t id) : m_id(id), m_connector(connector)
{
}

CPANetSessionHandle::~CPANetSessionHandle() { luaForgetObjectPointer(&g_CPANetSessionHandleClassInfo, this); }

void* CPANetSessionHandle::operator new(size_t size) { return paAllocObject(size, nullptr, "a session handle"); }

void CPANetSessionHandle::operator delete(void* block) { paFree(block); }

PANetSessionCall* CPANetSessionHandle::findCall() const
{
    CSessionConnector* connector = m_connector.get();
    return connector ? connector->findSession(m_id) : nullptr;
}

void CPANetSessionHandle::dispose()
{
    // The connector has to be asked before the reset, since the handle cannot reach it afterwards.
    // From then on the handle answers "invalid", even while the connector is still closing the
    // session. A second dispose finds no connector and requests nothing.
    if (CSessionConnector* connector = m_connector.get(); connector && connector->findSession(m_id))
        connector->disposeSession(m_id);
    m_connector.reset(nullptr);
}

const char* CPANetSessionHandle::getSessionState() const
{
    const PANetSessionCall* call = findCall();
    if (call && call->state == PANetSessionCall::kRunningTask)
        return "constructing";
    if (call && call->state == PANetSessionCall::kLive)
        return "ready";
    return "invalid";
}

PANetSession* CPANetSessionHandle::getSession() const
{
    const PANetSessionCall* call = findCall();
    // No state test is needed: the connector sets the session when the call goes live and nulls it
    // when the close begins.
    return call ? call->session : nullptr;
}

// ---------------------------------------------------------------- Lua class "CPANetSessionHandle"

paLuaClassInfo g_CPANetSessionHandleClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPANetSessionHandle, g_CPANetSessionHandleRegistration);

// Handles come from the code that starts a session: scripts construct none.
void luaRegisterCPANetSessionHandle(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_SessionHandleIdRegistration);
    luaRunClassRegistration(scope, g_CPANetSessionRegistration);
    luaBeginClass<CPANetSessionHandle>(scope, "CPANetSessionHandle")
        .method("dispose", &CPANetSessionHandle::dispose)
        .method("getSessionState", &CPANetSessionHandle::getSessionState)
        .method("getId", &CPANetSessionHandle::getId)
        .method("getSession", &CPANetSessionHandle::getSession);
}
