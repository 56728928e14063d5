#pragma once
// A message that carries one request on its own (coded as a
// "paDeferredRequest", registered as "CDeferredRequest"). It holds the request
// by count, like a request list, so a request that is also listed elsewhere
// outlives it; relinquish hands the request over to the caller.
#include "engine/panet/transport/CMessage.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"

class CRequest;
class CDeferredRequest;
PA_LUA_CLASS(CDeferredRequest, g_CDeferredRequestClassInfo);

class CDeferredRequest final : public paSerialisable<CDeferredRequest, CMessage> {
public:
    static constexpr const char* kRegisteredName = "CDeferredRequest";

    CDeferredRequest() = default;
    // Holds the request (null holds nothing).
    explicit CDeferredRequest(CRequest* request);
    // Lets the held request go (destroying it when nothing else holds it).
    ~CDeferredRequest() override;

    // "paDeferredRequest".
    paString typeName() const override;
    const paLuaClassInfo* getClassInfo() const override { return &g_CDeferredRequestClassInfo; }

    CRequest* request() const { return m_request; }
    // Returns the request and holds it no longer; the caller takes it over
    // (a request no list holds yet). Null when it holds nothing.
    CRequest* relinquish();

    // The held request as a polymorphic object. A deferred request that holds
    // nothing cannot be written: the block fails.
    bool serialiseFields(paSerialiser& s);
    // The Lua form: a CDeferredRequest value.
    static bool serialiseLua(paMarshalContext& context, const CMarshallerEntry& entry);

private:
    CRequest* m_request = nullptr;
};

extern int32_t g_CDeferredRequestRegistration;
void luaRegisterCDeferredRequest(paLuaTableScope& scope);
