#include "game/sim/prediction/detail/CSendPredictedPosProcess.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/paProcessSlotBinding.h"
#include "engine/animation/player/CPlayerAnimationRecord.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/objects/CGamerControlState.h"
#include "game/sim/prediction/CMovementPredictionService.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/state/paProcessSlots.h"

namespace {

constexpr const char* kSendPredictedPosProcessName = "CSendPredictedPosProcess";

// ORDER: CSendPredictedPosProcess::Slot.
const paProcessSlot kSendPredictedPosProcessSlots[] = {
    {"movementPredictionService", nullptr, &g_CMovementPredictionServiceClassInfo},
    {"positionInfoPool", &g_CPositionInfoClassInfo, nullptr},
    {"authoritySet", nullptr, &g_CIdSetClassInfo},
    {"playerAnimationPool", &g_CPlayerAnimationRecordClassInfo, nullptr},
};

} // namespace

CSendPredictedPosProcess::CSendPredictedPosProcess()
    : m_values(kSendPredictedPosProcessName, kSendPredictedPosProcessSlots)
{
}

void CSendPredictedPosProcess::update(const CIdList& ids, CMovementPredictionService& service, CIdPool& positions,
                                      const CIdSet& authoritySet, CIdPool& animations,
                                      const CGameEntityManager* state, float step)
{
    if (step == 0.0f)
        return;
    CIdPool* controls =
        state ? state->findPool("gamerControlStatePool", int32_t(sizeof(CGamerControlState))) : nullptr;
    const int32_t count = ids.count < kIdCount ? ids.count : kIdCount;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t id = ids.ids[i];
        if (id >= kIdCount || !authoritySet.contains(id))
            continue;
        const CPositionInfo* position = static_cast<const CPositionInfo*>(positions.find(id));
        if (!position)
            continue;
        const CGamerControlState* control =
            controls ? static_cast<const CGamerControlState*>(controls->find(id)) : nullptr;
        const bool steered = control && control->hasLocalGamerIndex;
        const CPlayerAnimationRecord* animation = static_cast<const CPlayerAnimationRecord*>(animations.find(id));
        const vec2 target = animation ? animation->predictGroundPosition(position->position, service.predictAhead())
                                      : position->position;
        service.recordPrediction(id, position->position, target, steered);
    }
}

void CSendPredictedPosProcess::luaUpdate(lua_State* L, const CIdList& ids, const CGameEntityManager* state,
                                         float step)
{
    const CIdList list = ids;
    void* values[kSlotCount];
    m_values.fetchAll(L, values);
    update(list, *static_cast<CMovementPredictionService*>(values[kMovementPredictionService]),
           *static_cast<CIdPool*>(values[kPositionInfoPool]), *static_cast<const CIdSet*>(values[kAuthoritySet]),
           *static_cast<CIdPool*>(values[kPlayerAnimationPool]), state, step);
}

// ---------------------------------------------------------------- Lua class "CSendPredictedPosProcess"

paLuaClassInfo g_CSendPredictedPosProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSendPredictedPosProcess, g_CSendPredictedPosProcessRegistration);

namespace {

using SendPredictedPosProcess = CSendPredictedPosProcess;

// update(ids, state, step seconds, time); the time is not read.
void sendPredictedPosProcessUpdateProcess(SendPredictedPosProcess& process, lua_State* L, CIdList* ids, CGameEntityManager* state, float step, Time)
{
    process.luaUpdate(L, *ids, state, step);
}

} // namespace

void luaRegisterCSendPredictedPosProcess(paLuaTableScope& scope)
{
    using P = CSendPredictedPosProcess; // the class TV_PROCESS_SLOT binds
    luaRunClassRegistration(scope, g_CPositionInfoRegistration);
    luaRunClassRegistration(scope, g_CIdSetRegistration);
    luaRunClassRegistration(scope, g_CGamerControlStateRegistration);
    luaRunClassRegistration(scope, g_CPlayerAnimationRecordRegistration);
    luaRunClassRegistration(scope, g_CMovementPredictionServiceRegistration);
    luaBeginClass<SendPredictedPosProcess>(scope, "CSendPredictedPosProcess")
        .ownedConstructor<>()
        TV_PROCESS_SLOT("movementPredictionService", SendPredictedPosProcess::kMovementPredictionService)
        TV_PROCESS_SLOT("positionInfoPool", SendPredictedPosProcess::kPositionInfoPool)
        TV_PROCESS_SLOT("authoritySet", SendPredictedPosProcess::kAuthoritySet)
        TV_PROCESS_SLOT("playerAnimationPool", SendPredictedPosProcess::kPlayerAnimationPool)
        .method("update", &sendPredictedPosProcessUpdateProcess);
}
