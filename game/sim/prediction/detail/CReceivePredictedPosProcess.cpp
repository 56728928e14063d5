#include "game/sim/prediction/detail/CReceivePredictedPosProcess.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/paProcessSlotBinding.h"
#include "game/sim/prediction/CMovementPredictionService.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/state/paProcessSlots.h"

namespace {

constexpr const char* kReceivePredictedPosProcessName = "CReceivePredictedPosProcess";

// ORDER: CReceivePredictedPosProcess::Slot.
const paProcessSlot kReceivePredictedPosProcessSlots[] = {
    {"movementPredictionService", nullptr, &g_CMovementPredictionServiceClassInfo},
    {"positionInfoPool", &g_CPositionInfoClassInfo, nullptr},
    {"predictedPosPool", &g_vec2ClassInfo, nullptr},
    {"authoritySet", nullptr, &g_CIdSetClassInfo},
};

} // namespace

CReceivePredictedPosProcess::CReceivePredictedPosProcess()
    : m_values(kReceivePredictedPosProcessName, kReceivePredictedPosProcessSlots)
{
}

void CReceivePredictedPosProcess::update(const CIdList& ids, const CMovementPredictionService& service,
                                         CIdPool& positions, CIdPool& predicted, const CIdSet& authoritySet,
                                         Time now)
{
    const int32_t count = ids.count < kIdCount ? ids.count : kIdCount;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t id = ids.ids[i];
        if (id >= kIdCount || authoritySet.contains(id))
            continue;
        const CPositionInfo* position = static_cast<const CPositionInfo*>(positions.find(id));
        vec2* target = static_cast<vec2*>(predicted.find(id));
        if (position && target)
            *target = service.getPredictedPosition(id, now, position->position);
    }
}

void CReceivePredictedPosProcess::luaUpdate(lua_State* L, const CIdList& ids, Time now)
{
    const CIdList list = ids;
    void* values[kSlotCount];
    m_values.fetchAll(L, values);
    update(list, *static_cast<const CMovementPredictionService*>(values[kMovementPredictionService]),
           *static_cast<CIdPool*>(values[kPositionInfoPool]), *static_cast<CIdPool*>(values[kPredictedPosPool]),
           *static_cast<const CIdSet*>(values[kAuthoritySet]), now);
}

// ---------------------------------------------------------------- Lua class "CReceivePredictedPosProcess"

paLuaClassInfo g_CReceivePredictedPosProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReceivePredictedPosProcess, g_CReceivePredictedPosProcessRegistration);

namespace {

using ReceivePredictedPosProcess = CReceivePredictedPosProcess;

// update(ids, now)
void receivePredictedPosProcessUpdateProcess(ReceivePredictedPosProcess& process, lua_State* L, CIdList* ids, Time now) { process.luaUpdate(L, *ids, now); }

} // namespace

void luaRegisterCReceivePredictedPosProcess(paLuaTableScope& scope)
{
    using P = CReceivePredictedPosProcess; // the class TV_PROCESS_SLOT binds
    luaRunClassRegistration(scope, g_CPositionInfoRegistration);
    luaRunClassRegistration(scope, g_CIdSetRegistration);
    luaRunClassRegistration(scope, g_CMovementPredictionServiceRegistration);
    luaBeginClass<ReceivePredictedPosProcess>(scope, "CReceivePredictedPosProcess")
        .ownedConstructor<>()
        TV_PROCESS_SLOT("movementPredictionService", ReceivePredictedPosProcess::kMovementPredictionService)
        TV_PROCESS_SLOT("positionInfoPool", ReceivePredictedPosProcess::kPositionInfoPool)
        TV_PROCESS_SLOT("predictedPosPool", ReceivePredictedPosProcess::kPredictedPosPool)
        TV_PROCESS_SLOT("authoritySet", ReceivePredictedPosProcess::kAuthoritySet)
        .method("update", &receivePredictedPosProcessUpdateProcess);
}
