#include "game/movement/requests/detail/CPoolWipeHandler.h"

#include "engine/animation/player/CPlayerAnimationRecord.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/CActorModel.h"
#include "game/characters/CMovementController.h"
#include "game/fielding/control/CPlayerCommittedCollect.h"
#include "game/movement/idles/CIdleContext.h"
#include "game/movement/sequences/CActionSequence.h"
#include "game/sim/actions/CActionContext.h"
#include "game/sim/actions/CActionName.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/movement/CMovementCommandContext.h"
#include "game/sim/movement/CMovementCommandQueue.h"

#include <cstring>

namespace {

// f(record) for every record of the pool, in increasing id order.
template <class T, class F>
void forEachRecord(CIdPool& pool, F f)
{
    if (pool.elementSize != int32_t(sizeof(T)))
        return;
    for (int32_t id = 0; id < 128; ++id)
        if (T* record = findPoolRecord<T>(&pool, uint8_t(id)))
            f(*record, uint8_t(id));
}

} // namespace

void CPoolWipeHandler::wipeActionContextPool(CIdPool& pool, CGameEntityManager& state)
{
    forEachRecord<CActionContext>(pool, [&](CActionContext& record, uint8_t) { record.clearAction(state); });
}

void CPoolWipeHandler::wipeActionNamePool(CIdPool& pool, CGameEntityManager&)
{
    forEachRecord<CActionName>(pool, [](CActionName& record, uint8_t) { memset(record.name, 0, sizeof record.name); });
}

void CPoolWipeHandler::wipePlayerCommittedCollectPool(CIdPool& pool, CGameEntityManager&)
{
    forEachRecord<CPlayerCommittedCollect>(pool, [](CPlayerCommittedCollect& record, uint8_t) {
        record.interceptTime = Time{Time::kLargeNegativeTime};
    });
}

void CPoolWipeHandler::wipeIdleContextPool(CIdPool& pool, CGameEntityManager&)
{
    forEachRecord<CIdleContext>(pool, [](CIdleContext& record, uint8_t) { record.clear(); });
}

void CPoolWipeHandler::wipeIdleAnimateContextPool(CIdPool& pool, CGameEntityManager& state)
{
    forEachRecord<CIdleAnimateContext>(pool, [&](CIdleAnimateContext& record, uint8_t) { record.clear(state); });
}

void CPoolWipeHandler::wipeIdleAnimateChannelsPool(CIdPool& pool, CGameEntityManager&)
{
    forEachRecord<CIdleAnimateChannels>(pool, [](CIdleAnimateChannels& record, uint8_t) { record.clear(); });
}

void CPoolWipeHandler::wipeActionSequencePool(CIdPool& pool, CGameEntityManager& state)
{
    forEachRecord<CActionSequence>(pool, [&](CActionSequence& record, uint8_t) { record.clear(state); });
}

void CPoolWipeHandler::wipeSequenceStatePool(CIdPool& pool, CGameEntityManager&)
{
    forEachRecord<CSequenceState>(pool, [](CSequenceState& record, uint8_t) { record.clear(); });
}

void CPoolWipeHandler::wipePlayerAnimationPool(CIdPool& pool, CGameEntityManager&)
{
    forEachRecord<CPlayerAnimationRecord>(pool, [](CPlayerAnimationRecord& record, uint8_t) { record.wipe(); });
}

void CPoolWipeHandler::wipeMovementPools(CIdPool& queues, CIdPool& stateContexts, CIdPool& controllers,
                                         CIdPool& commandContexts, CGameEntityManager& state)
{
    forEachRecord<CMovementCommandQueue>(queues, [&](CMovementCommandQueue& queue, uint8_t id) {
        queue.clear(state);
        CMovementStateContext* stateContext = findPoolRecord<CMovementStateContext>(&stateContexts, id);
        if (CMovementController* controller = findPoolRecord<CMovementController>(&controllers, id)) {
            if (stateContext)
                controller->reset(*stateContext);
            else
                controller->setState(nullptr);
        } else if (stateContext) {
            stateContext->reset();
        }
        if (CMovementCommandContext* context = findPoolRecord<CMovementCommandContext>(&commandContexts, id))
            context->clear();
    });
}

void CPoolOperations::setActorModelVisibility(const CIdSet& ids, CIdPool& actorModels, bool visible)
{
    for (int32_t id = 0; id < 128; ++id)
        if (ids.contains(uint8_t(id)))
            if (CActorModel* model = findPoolRecord<CActorModel>(&actorModels, uint8_t(id)))
                model->setVisible(visible);
}


// ---------------------------------------------------------------- Lua tables "CPoolWipeHandler", "CPoolOperations"

paLuaClassInfo g_CPoolWipeHandlerClassInfo;
paLuaClassInfo g_CPoolOperationsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPoolWipeHandler, g_CPoolWipeHandlerRegistration);

namespace {

// A pool of Element records, else the argument's error.
template <const paLuaClassInfo* Element>
CIdPool* poolOf(lua_State* L, int index)
{
    const paLuaClassInfo* poolClass = luaUserdataClass(L, index);
    if (!poolClass || poolClass->elementClass != Element)
        luaL_argerror(L, index, lua_pushfstring(L, "a pool of %s expected", Element->name ? Element->name : "records"));
    return static_cast<CIdPool*>(luaCheckClassArgument(L, poolClass, index));
}

template <const paLuaClassInfo* Element, void (*Wipe)(CIdPool&, CGameEntityManager&)>
void wipe(paLuaChecked<poolOf<Element>> pool, CGameEntityManager& state)
{
    Wipe(*pool.value, state);
}

void wipeMovement(paLuaChecked<poolOf<&g_CMovementCommandQueueClassInfo>> queues,
                  paLuaChecked<poolOf<&g_CMovementStateContextClassInfo>> stateContexts,
                  paLuaChecked<poolOf<&g_CMovementControllerClassInfo>> controllers,
                  paLuaChecked<poolOf<&g_CMovementCommandContextClassInfo>> commandContexts, CGameEntityManager& state)
{
    CPoolWipeHandler::wipeMovementPools(*queues.value, *stateContexts.value, *controllers.value,
                                        *commandContexts.value, state);
}

void setVisibility(const CIdSet& ids, paLuaChecked<poolOf<&g_CActorModelClassInfo>> models, bool visible)
{
    CPoolOperations::setActorModelVisibility(ids, *models.value, visible);
}

} // namespace

void luaRegisterCPoolWipeHandler(paLuaTableScope& scope)
{
    using H = CPoolWipeHandler;
    luaBeginClass<H>(scope, "CPoolWipeHandler")
        .function("wipeActionContextPool", &wipe<&g_CActionContextClassInfo, &H::wipeActionContextPool>)
        .function("wipeActionNamePool", &wipe<&g_CActionNameClassInfo, &H::wipeActionNamePool>)
        .function("wipePlayerCommittedCollectPool",
                  &wipe<&g_CPlayerCommittedCollectClassInfo, &H::wipePlayerCommittedCollectPool>)
        .function("wipeIdleContextPool", &wipe<&g_CIdleContextClassInfo, &H::wipeIdleContextPool>)
        .function("wipeIdleAnimateContextPool", &wipe<&g_CIdleAnimateContextClassInfo, &H::wipeIdleAnimateContextPool>)
        .function("wipeIdleAnimateChannelsPool",
                  &wipe<&g_CIdleAnimateChannelsClassInfo, &H::wipeIdleAnimateChannelsPool>)
        .function("wipeActionSequencePool", &wipe<&g_CActionSequenceClassInfo, &H::wipeActionSequencePool>)
        .function("wipeSequenceStatePool", &wipe<&g_CSequenceStateClassInfo, &H::wipeSequenceStatePool>)
        .function("wipePlayerAnimationPool", &wipe<&g_CPlayerAnimationRecordClassInfo, &H::wipePlayerAnimationPool>)
        .function("wipeMovementPools", &wipeMovement);
    luaBeginClass<CPoolOperations>(scope, "CPoolOperations").function("setActorModelVisibility", &setVisibility);
}
