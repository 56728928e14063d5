#include "game/players/stamina/CConfidenceRequest.h"

#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paQuantise.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/marshal/paSerialiseObject.h"
#include "game/players/stamina/CConfidenceInfo.h"
#include "game/players/records/paStatePools.h"

namespace {

constexpr range1D kChangeGrid{-1.0f, 1.0f, 0.0001f, true};
constexpr const char* kPoolName = "confidenceInfoPool";

CConfidenceInfo* findRecord(const StateRef& state, uint8_t id)
{
    if (id >= kIdCount)
        return nullptr;
    CIdPool* pool = findStatePool(state.gameState, kPoolName, int32_t(sizeof(CConfidenceInfo)));
    return pool ? static_cast<CConfidenceInfo*>(pool->find(id)) : nullptr;
}

} // namespace

CConfidenceRequest::CConfidenceRequest(uint8_t id, float change)
    : m_id(id < kIdCount ? id : kNoId), m_changeStep(quantizeToRange(change, kChangeGrid))
{
}

CConfidenceRequest::CConfidenceRequest(paLuaId id, float change) : CConfidenceRequest(id.value, change) {}

paString CConfidenceRequest::typeName() const
{
    static const paString name = paString::makePermanent("paConfidenceRequest");
    return name;
}

float CConfidenceRequest::confidenceChange() const { return dequantizeFromRange(m_changeStep, kChangeGrid); }

bool CConfidenceRequest::accepts(Time, StateRef state) { return findRecord(state, m_id) != nullptr; }

void CConfidenceRequest::apply(Time, StateRef state, bool&)
{
    if (CConfidenceInfo* info = findRecord(state, m_id))
        info->applyConfidenceChange(confidenceChange());
}

bool CConfidenceRequest::serialiseFields(paSerialiser& s)
{
    serialiseRangedUInt8(s, &m_id, uint32_t(kIdCount) + 1);
    serialiseRangedUInt64(s, &m_changeStep, kChangeSteps);
    return s.isOk();
}

bool CConfidenceRequest::serialiseLua(paMarshalContext& context, const CMarshallerEntry&)
{
    return serialiseLuaHeldObject<CConfidenceRequest>(context, &g_CConfidenceRequestClassInfo);
}

// ---------------------------------------------------------------- Lua class "CConfidenceRequest"

paLuaClassInfo g_CConfidenceRequestClassInfo;
PA_LUA_REGISTRATION(luaRegisterCConfidenceRequest, g_CConfidenceRequestRegistration);

namespace {

paLuaId requestId(const CConfidenceRequest& request) { return paLuaId{request.id()}; }

} // namespace

void luaRegisterCConfidenceRequest(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CRequestRegistration);
    // CConfidenceRequest(player id, change)
    luaBeginClass<CConfidenceRequest, CRequest>(scope, "CConfidenceRequest")
        .handleConstructor<paLuaId, float>()
        .property("id", &requestId)
        .property("confidenceChange", &CConfidenceRequest::confidenceChange);
}
