#include "game/players/stamina/CStaminaRequest.h"

#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paQuantise.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/marshal/paSerialiseObject.h"
#include "game/players/stamina/detail/CStaminaConfig.h"
#include "game/players/stamina/CStaminaFunction.h"
#include "game/players/records/paStatePools.h"

#include <cstring>

namespace {

constexpr range1D kValueGrid{0.0f, 1.0f, 0.0001f, true};
constexpr const char* kStaminaRequestPoolName = "staminaFunctionPool";

const paString& functionNameCategory()
{
    static const paString category = paString::makePermanent("staminaFunction");
    return category;
}

} // namespace

CStaminaRequest::CStaminaRequest(uint8_t id, const paString& fn, float base, float second, float third)
    : m_id(id < kIdCount ? id : kNoId), m_fn(fn),
      m_steps{quantizeToRange(base, kValueGrid), quantizeToRange(second, kValueGrid),
              quantizeToRange(third, kValueGrid)}
{
}

CStaminaRequest::CStaminaRequest(paLuaId id, paString fn, float base, float second, float third)
    : CStaminaRequest(id.value, fn, base, second, third)
{
}

paString CStaminaRequest::typeName() const
{
    static const paString name = paString::makePermanent("paStaminaRequest");
    return name;
}

float CStaminaRequest::value(int32_t index) const { return dequantizeFromRange(m_steps[index], kValueGrid); }

bool CStaminaRequest::accepts(Time, StateRef state)
{
    if (m_id >= kIdCount || m_fn.isNull() || !CStaminaConfig::isRegisteredName(m_fn.c_str(), m_fn.length()))
        return false;
    CIdPool* pool = findStatePool(state.gameState, kStaminaRequestPoolName, int32_t(sizeof(CStaminaFunction)));
    if (!pool)
        return false;
    return pool->find(m_id) || (pool->count < pool->capacity && state.idManager);
}

void CStaminaRequest::apply(Time time, StateRef state, bool&)
{
    if (!accepts(time, state))
        return;
    CIdPool* pool = findStatePool(state.gameState, kStaminaRequestPoolName, int32_t(sizeof(CStaminaFunction)));
    CStaminaFunction* record = static_cast<CStaminaFunction*>(pool->find(m_id));
    if (!record) {
        record = ::new (pool->insert(m_id, state.idManager)) CStaminaFunction();
        // A fresh ceiling of 0 would drop a rested player to the floor at once.
        record->max = 1.0f;
    }
    record->setName(m_fn.c_str(), size_t(m_fn.length()));
    record->base = baseValue();
    record->issueTime = time;
}

bool CStaminaRequest::serialiseFields(paSerialiser& s)
{
    serialiseRangedUInt8(s, &m_id, uint32_t(kIdCount) + 1);
    serialiseString(s, paSerialisedString{&m_fn, &functionNameCategory()});
    for (uint64_t& step : m_steps)
        serialiseRangedUInt64(s, &step, kValueSteps);
    return s.isOk();
}

bool CStaminaRequest::serialiseLua(paMarshalContext& context, const CMarshallerEntry&)
{
    return serialiseLuaHeldObject<CStaminaRequest>(context, &g_CStaminaRequestClassInfo);
}

// ---------------------------------------------------------------- Lua class "CStaminaRequest"

paLuaClassInfo g_CStaminaRequestClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStaminaRequest, g_CStaminaRequestRegistration);

namespace {

paLuaId staminaRequestRequestId(const CStaminaRequest& request) { return paLuaId{request.id()}; }
paString requestFn(const CStaminaRequest& request) { return request.fn(); }

} // namespace

void luaRegisterCStaminaRequest(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CRequestRegistration);
    // CStaminaRequest(player id, function name, base value, second value, third value)
    luaBeginClass<CStaminaRequest, CRequest>(scope, "CStaminaRequest")
        .handleConstructor<paLuaId, paString, float, float, float>()
        .property("id", &staminaRequestRequestId)
        .property("fn", &requestFn)
        .property("baseValue", &CStaminaRequest::baseValue);
}
