/*
 * Turns each listed player's behaviour into the name of the controller he should run and stores it
 * in controllerNamePool, where the controller update process reads it. luaUpdate gathers the pools
 * from the slots and the action names from the game state. select then works on those pools
 * without a Lua state and reports a full name pool by its return value, which luaUpdate turns into
 * a Lua error. Names are handled as permanent name ids, with 0 standing for no name.
 */
#include "game/fielding/behaviour/CControllerSelectProcess.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "game/fielding/behaviour/CBehaviourTableHandle.h"
#include "game/fielding/behaviour/CPermanentName.h"
#include "game/sim/actions/CActionName.h"
#include "game/sim/actions/CBehaviourTablePool.h"
#include "game/sim/actions/CFlowchart.h"
#include "game/sim/actions/CFlowchartPool.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <cstring>

namespace {

// ORDER: CControllerSelectProcess::Slot.
const paProcessSlot kControllerSelectSlots[] = {
    {"behaviourTableHandlePool", &g_CBehaviourTableHandleClassInfo, nullptr},
    {"flowchartConditionInstancePool", &g_CFlowchartMaskClassInfo, nullptr},
    {"behaviourNamePool", &g_CPermanentNameClassInfo, nullptr},
    {"behaviourTablePool", nullptr, &g_CBehaviourTablePoolClassInfo},
    {"flowchartPool", nullptr, &g_CFlowchartPoolClassInfo},
    {"controllerNamePool", &g_CPermanentNameClassInfo, nullptr},
};

const CFlowchart* flowchartOf(paBlockPool* pool, uint32_t handle)
{
    // Handles count from 1, so handle 3 is block 2 and handle 0 is none. The range is tested
    // before isUsed gets the index, and the item size is compared so that blocks of another size
    // are not read as flowcharts.
    if (handle == 0 || handle > uint32_t(pool->getCapacity()) || pool->getElementSize() != CFlowchart::kItemSize ||
        !pool->isUsed(int32_t(handle - 1)))
        return nullptr;
    return static_cast<const CFlowchart*>(pool->getElement(int32_t(handle - 1)));
}

// The player's action as a permanent name id: 0 when he has none or its
// text was never a name (no predicate can then ask for it).
uint32_t actionOf(const CIdPool* actions, uint8_t id)
{
    if (!actions)
        return 0;
    const auto* action = static_cast<const CActionName*>(const_cast<CIdPool*>(actions)->find(id));
    if (!action)
        return 0;
    // strnlen stops at the size of the field, so a name that fills it without a closing zero is
    // not read past its end.
    const int32_t length = int32_t(strnlen(action->name, CActionName::kBytes));
    return length == 0 ? 0 : paPermanentNames::findId(action->name, length);
}

} // namespace

uint32_t CControllerSelectProcess::nilName()
{
    // Looked up on the first call and kept, so later calls cost no text search.
    static const uint32_t id = paPermanentNames::idOf("nil");
    return id;
}

CControllerSelectProcess::CControllerSelectProcess(CIdManager*)
    : m_values("CControllerSelectProcess", kControllerSelectSlots)
{
}

bool CControllerSelectProcess::select(const Pools& pools, const CIdList& players, const CIdManager& manager)
{
    const uint32_t nil = nilName();
    for (int32_t i = 0; i < players.count && i < 128; ++i) {
        const uint8_t id = players.ids[i];
        CIdPool* handles = const_cast<CIdPool*>(pools.handles);
        const auto* handle = static_cast<const CBehaviourTableHandle*>(handles->find(id));
        const auto* behaviour =
            static_cast<const CPermanentName*>(const_cast<CIdPool*>(pools.behaviourNames)->find(id));
        // Each skip in this loop comes before the write at its end, so a skipped player keeps the
        // wanted name he had.
        if (!handle || !behaviour || behaviour->id == 0)
            continue;
        const CBehaviourTable* table = pools.tables->tableOf(handle->table);
        CBehaviourTable::Entry entry;
        if (!table || !table->find(behaviour->id, &entry))
            continue;
        uint32_t result = 0;
        // A controller entry is settled without the condition mask, so only a player whose
        // behaviour leads to a flowchart needs a mask record.
        if (entry.kind == CBehaviourTable::kControllerEntry) {
            result = entry.controllerName;
        } else {
            const CFlowchart* flowchart = flowchartOf(pools.flowcharts, entry.flowchart);
            const auto* mask = static_cast<const CFlowchartMask*>(const_cast<CIdPool*>(pools.masks)->find(id));
            if (!flowchart || !mask)
                continue;
            // A result of 0 is stored like a name, and the controller update process reads a
            // stored 0 as a wish for no controller.
            result = flowchart->evaluate(*mask, actionOf(pools.actionNames, id));
        }
        // Tested before the record is looked up, so "nil" does not create a record for a player
        // who has none.
        if (result == nil)
            continue;
        auto* wanted = static_cast<CPermanentName*>(pools.controllerNames->find(id));
        if (!wanted) {
            // Room is checked before the insert because its result is written through straight
            // away. A player who already has a record needs no room, so a full pool stops only a
            // player new to it.
            if (pools.controllerNames->count >= pools.controllerNames->capacity)
                return false;
            wanted = static_cast<CPermanentName*>(pools.controllerNames->insert(id, &manager));
        }
        wanted->id = result;
    }
    return true;
}

void CControllerSelectProcess::luaUpdate(lua_State* L, const CIdList& players, const CIdManager& manager,
                                         const CGameEntityManager& state)
{
    Pools pools;
    pools.handles = static_cast<const CIdPool*>(m_values.fetch(L, kBehaviourTableHandlePool));
    pools.masks = static_cast<const CIdPool*>(m_values.fetch(L, kFlowchartConditionInstancePool));
    pools.behaviourNames = static_cast<const CIdPool*>(m_values.fetch(L, kBehaviourNamePool));
    pools.tables = static_cast<CBehaviourTablePool*>(m_values.fetch(L, kBehaviourTablePool));
    pools.flowcharts = static_cast<paBlockPool*>(m_values.fetch(L, kFlowchartPool));
    pools.controllerNames = static_cast<CIdPool*>(m_values.fetch(L, kControllerNamePool));
    // This pool is found by name in the game state and not through a slot, with the record size
    // passed along. When it is null, actionOf gives 0 for each player and the flowcharts are
    // evaluated without an action.
    pools.actionNames = state.findPool("actionNamePool", int32_t(sizeof(CActionName)));
    // The error is raised after the loop has stopped, so the players handled before the full pool
    // was met keep their new names.
    if (!select(pools, players, manager))
        luaL_error(L, "CControllerSelectProcess: controllerNamePool has no room for another player");
}

// ---------------------------------------------------------------- Lua class "CControllerSelectProcess"

paLuaClassInfo g_CControllerSelectProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCControllerSelectProcess, g_CControllerSelectProcessRegistration);

namespace {

void controllerSelectUpdate(CControllerSelectProcess& process, lua_State* L, CIdList* players, CIdManager* manager,
                            CGameEntityManager* state)
{
    process.luaUpdate(L, *players, *manager, *state);
}

} // namespace

void luaRegisterCControllerSelectProcess(paLuaTableScope& scope)
{
    using P = CControllerSelectProcess; // the class TV_PROCESS_SLOT binds
    // The classes of the records and flowcharts that the slots refer to are bound before the
    // process itself.
    luaRunClassRegistration(scope, g_CBehaviourTableHandleRegistration);
    luaRunClassRegistration(scope, g_CPermanentNameRegistration);
    luaRunClassRegistration(scope, g_CFlowchartRegistration);
    luaBeginClass<P>(scope, "CControllerSelectProcess")
        .ownedConstructor<CIdManager*>()
        TV_PROCESS_SLOT("behaviourTableHandlePool", P::kBehaviourTableHandlePool)
        TV_PROCESS_SLOT("flowchartConditionInstancePool", P::kFlowchartConditionInstancePool)
        TV_PROCESS_SLOT("behaviourNamePool", P::kBehaviourNamePool)
        TV_PROCESS_SLOT("behaviourTablePool", P::kBehaviourTablePool)
        TV_PROCESS_SLOT("flowchartPool", P::kFlowchartPool)
        TV_PROCESS_SLOT("controllerNamePool", P::kControllerNamePool)
        .method("update", &controllerSelectUpdate);
}
