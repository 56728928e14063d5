/*
 * Keeps one counted reference to a request from construction or reading until destruction or
 * relinquish. Coding passes the request through as a polymorphic object, so the reader gets a
 * request of its own and takes the first hold on it.
 */
#include "engine/panet/lockstep/requests/CDeferredRequest.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/lockstep/requests/CRequest.h"
#include "engine/panet/marshal/paSerialiseObject.h"

CDeferredRequest::CDeferredRequest(CRequest* request) : m_request(request)
{
    if (m_request)
        m_request->hold();
}

CDeferredRequest::~CDeferredRequest()
{
    if (CRequest* request = m_request) {
        // Cleared before the drop, so nothing reached while the request is destroyed finds it
        // through this message.
        m_request = nullptr;
        request->drop();
    }
}

paString CDeferredRequest::typeName() const
{
    static const paString name = paString::makePermanent("paDeferredRequest");
    return name;
}

CRequest* CDeferredRequest::relinquish()
{
    CRequest* request = m_request;
    m_request = nullptr;
    // Uses handOver rather than drop: with this message as sole holder the count goes from 1 to 0
    // and the request stays alive for the caller. The cleared member keeps the destructor from
    // dropping it again.
    if (request)
        request->handOver();
    return request;
}

bool CDeferredRequest::serialiseFields(paSerialiser& s)
{
    if (s.isReading()) {
        CRequest* request = nullptr;
        if (!serialiseObjectAs(s, &request))
            return false;
        // Stored and held before the stream state is checked, so the destructor releases the
        // request even if that check fails.
        m_request = request;
        request->hold();
        return s.isOk();
    }
    if (!m_request) {
        s.setFailed();
        return false;
    }
    // Held for the whole call: nothing the coding reaches can free it.
    const paCountedRef<CRequest> held(m_request);
    CRequest* request = held.get();
    return serialiseObjectAs(s, &request);
}

bool CDeferredRequest::serialiseLua(paMarshalContext& context, const CMarshallerEntry&)
{
    return serialiseLuaHeldObject<CDeferredRequest>(context, &g_CDeferredRequestClassInfo);
}

// ---------------------------------------------------------------- Lua class "CDeferredRequest"

paLuaClassInfo g_CDeferredRequestClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDeferredRequest, g_CDeferredRequestRegistration);

void luaRegisterCDeferredRequest(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMessageRegistration);
    luaRunClassRegistration(scope, g_CRequestRegistration);
    // CDeferredRequest(request)
    luaBeginClass<CDeferredRequest, CMessage>(scope, "CDeferredRequest")
        .handleConstructor<CRequest*>()
        .method("relinquish", &CDeferredRequest::relinquish);
}
