/*
 * Writes into each listed id's handle record the number of the behaviour table it should use. An
 * update first turns the three tables held in the slots into pool numbers, then goes through the
 * umpires, then through the players, whose gamer context decides between two of those numbers. The
 * slots are Lua properties read again at each update, so a table swapped by a script takes effect
 * at the next one.
 */
#include "game/fielding/behaviour/CBehaviourTableSelectProcess.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "game/fielding/behaviour/CBehaviourTableHandle.h"
#include "game/fielding/behaviour/CGamerContext.h"
#include "game/sim/actions/CBehaviourTablePool.h"
#include "game/sim/state/paProcessSlotBinding.h"

namespace {

// ORDER: CBehaviourTableSelectProcess::Slot.
const paProcessSlot kTableSelectSlots[] = {
    {"umpireTable", nullptr, &g_CBehaviourTableClassInfo},
    {"humanTable", nullptr, &g_CBehaviourTableClassInfo},
    {"aiTable", nullptr, &g_CBehaviourTableClassInfo},
    {"gamerContextPool", &g_CGamerContextClassInfo, nullptr},
    {"behaviourTableHandlePool", &g_CBehaviourTableHandleClassInfo, nullptr},
    {"behaviourTablePool", nullptr, &g_CBehaviourTablePoolClassInfo},
};

// Turns a slot's table into the number the records store. The pool answers 0 for a table it does
// not have, and 0 in a record means no table, so that answer becomes a Lua error naming the slot
// and does not get written.
uint32_t handleOf(lua_State* L, CBehaviourTablePool* pool, void* table, const char* which)
{
    const uint32_t handle = pool->handleOf(static_cast<const CBehaviourTable*>(table));
    if (handle == 0)
        luaL_error(L, "CBehaviourTableSelectProcess: %s is not a table of its behaviourTablePool", which);
    return handle;
}

} // namespace

CBehaviourTableSelectProcess::CBehaviourTableSelectProcess(CIdManager*)
    : m_values("CBehaviourTableSelectProcess", kTableSelectSlots)
{
}

void CBehaviourTableSelectProcess::luaUpdate(lua_State* L, const CIdList& players, const CIdList& umpires)
{
    CBehaviourTablePool* tables = static_cast<CBehaviourTablePool*>(m_values.fetch(L, kBehaviourTablePool));
    // All three tables are resolved before the first record is written, so an error here leaves
    // the records as they were.
    const uint32_t umpireTable = handleOf(L, tables, m_values.fetch(L, kUmpireTable), "umpireTable");
    const uint32_t humanTable = handleOf(L, tables, m_values.fetch(L, kHumanTable), "humanTable");
    const uint32_t aiTable = handleOf(L, tables, m_values.fetch(L, kAiTable), "aiTable");
    CIdPool* contexts = static_cast<CIdPool*>(m_values.fetch(L, kGamerContextPool));
    CIdPool* handles = static_cast<CIdPool*>(m_values.fetch(L, kBehaviourTableHandlePool));
    // An umpire needs only a handle record. At most 128 ids are read, whatever the count says.
    for (int32_t i = 0; i < umpires.count && i < 128; ++i)
        if (auto* handle = static_cast<CBehaviourTableHandle*>(handles->find(umpires.ids[i])))
            handle->table = umpireTable;
    for (int32_t i = 0; i < players.count && i < 128; ++i) {
        const uint8_t id = players.ids[i];
        auto* handle = static_cast<CBehaviourTableHandle*>(handles->find(id));
        const auto* context = static_cast<const CGamerContext*>(contexts->find(id));
        // If the AI table is the third item of the pool, its number is 3, and a player no gamer
        // controls gets 3. Without a context the handle keeps its earlier table.
        if (handle && context)
            handle->table = context->isControlledByGamer ? humanTable : aiTable;
    }
}

// ---------------------------------------------------------------- Lua class "CBehaviourTableSelectProcess"

paLuaClassInfo g_CBehaviourTableSelectProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBehaviourTableSelectProcess, g_CBehaviourTableSelectProcessRegistration);

namespace {

void tableSelectUpdate(CBehaviourTableSelectProcess& process, lua_State* L, CIdList* players, CIdList* umpires)
{
    process.luaUpdate(L, *players, *umpires);
}

} // namespace

void luaRegisterCBehaviourTableSelectProcess(paLuaTableScope& scope)
{
    using P = CBehaviourTableSelectProcess; // the class TV_PROCESS_SLOT binds
    // The record classes of the two id pools are bound before the class whose slots refer to them.
    luaRunClassRegistration(scope, g_CGamerContextRegistration);
    luaRunClassRegistration(scope, g_CBehaviourTableHandleRegistration);
    luaBeginClass<P>(scope, "CBehaviourTableSelectProcess")
        .ownedConstructor<CIdManager*>()
        TV_PROCESS_SLOT("umpireTable", P::kUmpireTable)
        TV_PROCESS_SLOT("humanTable", P::kHumanTable)
        TV_PROCESS_SLOT("aiTable", P::kAiTable)
        TV_PROCESS_SLOT("gamerContextPool", P::kGamerContextPool)
        TV_PROCESS_SLOT("behaviourTableHandlePool", P::kBehaviourTableHandlePool)
        TV_PROCESS_SLOT("behaviourTablePool", P::kBehaviourTablePool)
        .method("update", &tableSelectUpdate);
}
