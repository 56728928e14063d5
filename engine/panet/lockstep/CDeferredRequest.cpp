/*
 * Wraps a request in a message so that it can be marshalled or held by Lua without being lost. The
 * wrapper keeps a hold on the request from construction or reading until it is destroyed or
 * relinquish takes the request out. Its serialised content is just the contained request, written
 * and read as an object of its own.
 */
#include "engine/panet/lockstep/CDeferredRequest.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/lockstep/CRequest.h"
#include "engine/panet/marshal/paSerialiseObject.h"

CDeferredRequest::CDeferredRequest(CRequest* request) : m_request(request)
{
    if (m_request)
        m_request->hold();
}

CDeferredRequest::~CDeferredRequest()
{
    // The member is cleared before drop, so code that drop sets off cannot reach the request
    // through this wrapper.
    if (CRequest* request = m_request) {
        m_request = nullptr;
        request->drop();
    }
}

paString CDeferredRequest::typeName() const
{
    static const paString name = paString::makePermanent("paDeferredRequest");
    return name;
}

// The wrapper is empty afterwards: its destructor drops nothing and a second call returns null.
// The hold ends through handOver instead of drop.
CRequest* CDeferredRequest::relinquish()
{
    CRequest* request = m_request;
    m_request = nullptr;
    if (request)
        request->handOver();
    return request;
}

bool CDeferredRequest::serialise(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
{
    paSerialiser& s = *context.serialiser;
    if (s.isReading()) {
        // The new wrapper is stored in the caller's pointer before the request is read, so the
        // caller can still reach it when the read fails.
        CDeferredRequest* deferred = new CDeferredRequest();
        *object = deferred;
        CRequest* request = nullptr;
        if (!serialiseObjectAs(s, &request))
            return false;
        // The wrapper was built without a request and so took no hold; this one matches the drop
        // in the destructor.
        deferred->m_request = request;
        request->hold();
        return s.isOk();
    }
    CRequest* request = static_cast<CDeferredRequest*>(*object)->m_request;
    // An empty wrapper, such as one already relinquished, cannot be written, and the attempt marks
    // the whole serialiser as failed.
    if (!request) {
        s.setFailed();
        return false;
    }
    return serialiseObjectAs(s, &request);
}

namespace {

bool serialiseDeferredLua(paMarshalContext& context, const CMarshallerEntry&)
{
    return serialiseLuaHeldObject<CDeferredRequest>(context, &g_CDeferredRequestClassInfo);
}

} // namespace

void CDeferredRequest::registerType(CMarshallingRegistrar& registrar)
{
    registrar.registerClass("CDeferredRequest", serialise, nullptr, serialiseDeferredLua,
                            [](int32_t index) { s_typeId = index; });
}

// ---------------------------------------------------------------- Lua class "CDeferredRequest"

paLuaClassInfo g_CDeferredRequestClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDeferredRequest, g_CDeferredRequestRegistration);

void luaRegisterCDeferredRequest(paLuaTableScope& scope)
{
    // CMessage is the base class and CRequest the constructor's argument, so both are registered
    // before this class refers to them.
    luaRunClassRegistration(scope, g_CMessageRegistration);
    luaRunClassRegistration(scope, g_CRequestRegistration);
    // CDeferredRequest(request)
    luaBeginClass<CDeferredRequest, CMessage>(scope, "CDeferredRequest")
        .handleConstructor<CRequest*>()
        .method("relinquish", &CDeferredRequest::relinquish);
}
