/*
 * Moves a player's emotion from a pool record to a running blend command, in separate steps that
 * meet only in the pools they share. The select process turns an emotion into an idle request, the
 * timeout process removes emotions that have run out, and the animate process compares the guid of
 * the chosen idle with the last one it took and starts a command when they differ. Each has an
 * update on plain pools and a luaUpdate that first fetches those pools from the values a script
 * has set.
 */
#include "game/movement/idles/CEmotionProcesses.h"

#include "engine/animation/commands/CBlendCommand.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/player/CPlayerAnimationRecord.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <new>

namespace {

const paProcessSlot kEmotionPoolSlot = {"emotionContextPools", &g_CEmotionContextClassInfo, nullptr};
const paProcessSlot kSelectionSlot[] = {{"idleSelectionContextPool", &g_CIdleSelectionContextClassInfo, nullptr}};

// ORDER: CEmotionTimeoutProcess::Slot.
const paProcessSlot kTimeoutSlots[] = {
    {"emotionContextPool", &g_CEmotionContextClassInfo, nullptr},
    {"timeoutPool", &g_TimeClassInfo, nullptr},
};

// ORDER: CEmotionAnimateProcess::Slot.
const paProcessSlot kAnimateSlots[] = {
    {"localIdleContextPool", &g_CLocalIdleContextClassInfo, nullptr},
    {"emotionService", nullptr, &g_CIdleServiceClassInfo},
    {"playerAnimationPool", &g_CPlayerAnimationRecordClassInfo, nullptr},
};

constexpr int32_t kOwnCapacity = 128;

} // namespace

// ---- CEmotionSelectProcess

CEmotionSelectProcess::CEmotionSelectProcess(const CIdManager&) : m_selections("CEmotionSelectProcess", kSelectionSlot) {}

CEmotionSelectProcess::~CEmotionSelectProcess()
{
    for (paLuaRef& pool : m_pools)
        pool.release();
}

// For each listed player the search stops at the first pool with a record for him, so with pools A
// and B both holding one, A's emotion is used. shouldIdle is only ever set to 1 here: when the
// emotion ends, the context keeps its last request until something else clears it.
void CEmotionSelectProcess::update(CIdPool* const* pools, int32_t poolCount, CIdPool* selections, const CIdList& ids)
{
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        const CEmotionContext* emotion = nullptr;
        for (int32_t p = 0; p < poolCount && !emotion; ++p)
            emotion = findPoolRecord<CEmotionContext>(pools[p], id);
        CIdleSelectionContext* selection = findPoolRecord<CIdleSelectionContext>(selections, id);
        if (!emotion || !selection)
            continue;
        selection->idleGroupName = emotion->emotion;
        selection->shouldIdle = 1;
    }
}

// The value is checked when it is added, so a wrong one raises its error at this call and not in a
// later update. The order of the calls becomes the precedence of the pools.
void CEmotionSelectProcess::luaAddPool(lua_State* L, int index)
{
    if (!paProcessSlotValue(L, kEmotionPoolSlot, index))
        luaL_error(L, "CEmotionSelectProcess: addEmotionContextPool needs a CEmotionContext pool");
    m_pools.emplace_back(L, index);
}


void CEmotionSelectProcess::luaUpdate(lua_State* L, const CIdList& given)
{
    const CIdList ids = given;
    // The pool pointers are fetched again for each update, in the order the pools were added, and
    // serve this call alone.
    std::vector<CIdPool*> pools;
    for (const paLuaRef& held : m_pools)
        pools.push_back(paProcessFetchPool(L, "CEmotionSelectProcess", kEmotionPoolSlot, held,
                                           int32_t(sizeof(CEmotionContext))));
    CIdPool* selections = m_selections.fetchPool(L, kIdleSelectionContextPool, int32_t(sizeof(CIdleSelectionContext)));
    update(pools.data(), int32_t(pools.size()), selections, ids);
}

// ---- CEmotionTimeoutProcess

CEmotionTimeoutProcess::CEmotionTimeoutProcess(const CIdManager&) : m_values("CEmotionTimeoutProcess", kTimeoutSlots) {}

void CEmotionTimeoutProcess::update(CIdPool* emotions, CIdPool* timeouts, Time now)
{
    // A null pool, or one whose records are not the size of a CEmotionContext, ends the update
    // with nothing removed.
    if (!emotions || emotions->elementSize != int32_t(sizeof(CEmotionContext)))
        return;
    int32_t position = 0;
    // The count is read again on each pass, because removeAt changes it during the walk.
    while (position < emotions->count && position < emotions->capacity) {
        const uint8_t id = emotions->positionToId()[position];
        // An emotion stays only while now is before its time. With a time of 10 s it is kept at
        // 9.9 s and removed at exactly 10 s.
        const Time* timeout = findPoolRecord<Time>(timeouts, id);
        // An emotion without a time has nothing to wait for.
        if (timeout && now < *timeout) {
            ++position;
            continue;
        }
        emotions->removeAt(id, position);
        // The time leaves together with its emotion, so that the player's next emotion is not
        // measured against one that has already passed.
        if (timeout)
            timeouts->removeAt(id, timeouts->positionOf(id));
    }
}

void CEmotionTimeoutProcess::luaUpdate(lua_State* L, Time now)
{
    update(m_values.fetchPool(L, kEmotionContextPool, int32_t(sizeof(CEmotionContext))),
           m_values.fetchPool(L, kTimeoutPool, int32_t(sizeof(Time))), now);
}

// ---- CEmotionAnimateProcess

CEmotionAnimateProcess::CEmotionAnimateProcess(const CIdManager& manager)
    : m_manager(&manager), m_storage(size_t(CIdPool::totalSize(kOwnCapacity, int32_t(sizeof(CGuid)))) + 16),
      m_values("CEmotionAnimateProcess", kAnimateSlots)
{
    ::new (ownPool()) CIdPool(kOwnCapacity, int32_t(sizeof(CGuid)));
}

// The pool lives inside the bytes of m_storage, at the first address that is a multiple of 16:
// storage at 0x1008 puts it at 0x1010, while 0x1010 stays as it is. The constructor allocates 16
// bytes more than the pool needs to leave room for this shift. m_storage must not grow or be
// replaced later, since that would move the bytes from under the pool.
CIdPool* CEmotionAnimateProcess::ownPool() const
{
    return reinterpret_cast<CIdPool*>((uintptr_t(m_storage.data()) + 15) & ~uintptr_t(15));
}

CGuid CEmotionAnimateProcess::lastGuid(uint8_t id) const
{
    const CGuid* guid = findPoolRecord<CGuid>(ownPool(), id);
    return guid ? *guid : CGuid();
}

void CEmotionAnimateProcess::update(lua_State* L, CIdPool* locals, const CIdleService& service, CIdPool* animations,
                                    const CIdList& ids)
{
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        const CLocalIdleContext* local = findPoolRecord<CLocalIdleContext>(locals, id);
        CGuid* last = acquireIdleRecord<CGuid>(ownPool(), id, m_manager);
        // The new guid is stored right after this test, before the animation is looked up. A
        // player without an animation instance at that moment therefore misses this start, and it
        // is not tried again until the guid changes.
        if (!local || !last || local->guid == *last)
            continue;
        *last = local->guid;
        const CPlayerAnimationRecord* record = findPoolRecord<CPlayerAnimationRecord>(animations, id);
        CPlayerAnimation* animation = record ? record->resolve() : nullptr;
        CPlayerAnimationInstance* instance = animation ? animation->getInstance() : nullptr;
        // Every change of guid starts a command, a cancel's too, but only
        // for an idle the service handed out.
        if (!instance || !service.hasIdle(local->idleId))
            continue;
        // This check comes before the command is created, because the Lua error would leave the
        // function without reaching drop. With a null L the check is left out.
        if (L)
            luaCheckNotInFlight(L, instance->getNetworkInstance());
        CBlendCommand* command = animation->createBlendCommand(service.getIdleAnimName(local->idleId));
        instance->getEmotion().execute(command);
        // The drop follows execute and ends this function's use of the command.
        command->drop();
    }
}

void CEmotionAnimateProcess::luaUpdate(lua_State* L, const CIdList& given)
{
    // The ids are copied first, so the update works through the list as it was at the call.
    const CIdList ids = given;
    CIdPool* locals = m_values.fetchPool(L, kLocalIdleContextPool, int32_t(sizeof(CLocalIdleContext)));
    const auto* service = static_cast<const CIdleService*>(m_values.fetch(L, kEmotionService));
    CIdPool* animations = m_values.fetchPool(L, kPlayerAnimationPool, int32_t(sizeof(CPlayerAnimationRecord)));
    update(L, locals, *service, animations, ids);
}

// ---------------------------------------------------------------- Lua classes "CEmotionSelectProcess", "CEmotionTimeoutProcess", "CEmotionAnimateProcess"

paLuaClassInfo g_CEmotionSelectProcessClassInfo;
paLuaClassInfo g_CEmotionTimeoutProcessClassInfo;
paLuaClassInfo g_CEmotionAnimateProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCEmotionProcesses, g_CEmotionProcessesRegistration);

namespace {

// The pool arrives as a bare stack index, which leaves the check of its class to luaAddPool.
void selectAddPool(CEmotionSelectProcess& process, lua_State* L, paLuaAny pool) { process.luaAddPool(L, pool.index); }
void selectUpdate(CEmotionSelectProcess& process, lua_State* L, CIdList* ids) { process.luaUpdate(L, *ids); }
void timeoutUpdate(CEmotionTimeoutProcess& process, lua_State* L, Time now) { process.luaUpdate(L, now); }
void emotionAnimateUpdate(CEmotionAnimateProcess& process, lua_State* L, CIdList* ids) { process.luaUpdate(L, *ids); }

} // namespace

void luaRegisterCEmotionProcesses(paLuaTableScope& scope)
{
    // The classes of the contexts, the service and the animation records are registered first,
    // since the slot tables above refer to their class infos.
    luaRunClassRegistration(scope, g_CIdleContextRegistration);
    luaRunClassRegistration(scope, g_CIdleServiceRegistration);
    luaRunClassRegistration(scope, g_CPlayerAnimationRecordRegistration);
    {
        using P = CEmotionSelectProcess; // the class TV_PROCESS_SLOT binds
        // Emotion pools are added by a method because there may be several, while the selection
        // pool is a single slot.
        luaBeginClass<P>(scope, "CEmotionSelectProcess")
            .ownedConstructor<const CIdManager&>()
            .method("addEmotionContextPool", &selectAddPool)
            TV_PROCESS_SLOT("idleSelectionContextPool", P::kIdleSelectionContextPool)
            .method("update", &selectUpdate);
    }
    {
        using P = CEmotionTimeoutProcess; // the class TV_PROCESS_SLOT binds
        // update takes just the time and no id list, because the process walks the emotion pool
        // itself.
        luaBeginClass<P>(scope, "CEmotionTimeoutProcess")
            .ownedConstructor<const CIdManager&>()
            TV_PROCESS_SLOT("emotionContextPool", P::kEmotionContextPool)
            TV_PROCESS_SLOT("timeoutPool", P::kTimeoutPool)
            .method("update", &timeoutUpdate);
    }
    using P = CEmotionAnimateProcess; // the class TV_PROCESS_SLOT binds
    // emotionService takes an ordinary CIdleService, so emotions are named and looked up just as
    // idles are.
    luaBeginClass<P>(scope, "CEmotionAnimateProcess")
        .ownedConstructor<const CIdManager&>()
        TV_PROCESS_SLOT("localIdleContextPool", P::kLocalIdleContextPool)
        TV_PROCESS_SLOT("emotionService", P::kEmotionService)
        TV_PROCESS_SLOT("playerAnimationPool", P::kPlayerAnimationPool)
        .method("update", &emotionAnimateUpdate);
}
