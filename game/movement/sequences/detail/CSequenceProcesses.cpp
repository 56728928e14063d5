/*
 * Turns a change of action context into running sequence functions, in stages that pass data
 * through pools in the game state. A new context guid empties and refills the object's sequence
 * through its script hooks and resets its position; the advance stage then moves that position and
 * writes due functions to the sequence function pool, from which the last three stages read. Each
 * stage works on what an earlier one left, so a rebuild has to come before the advance, and the
 * advance before the stages that consume its records. Pools are reached by slot number, and
 * objects are matched across them by id.
 */
#include "game/movement/sequences/detail/CSequenceProcesses.h"

#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/player/CPlayerAnimationRecord.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "game/characters/CMovementConfig.h"
#include "game/movement/sequences/CActionSequence.h"
#include "game/sim/actions/CActionContext.h"
#include "game/sim/objects/CGameObject.h"
#include "game/sim/objects/CGameObjectManager.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <lua.hpp>

#include <new>

namespace {

// ORDER: each process's Slot.
const paProcessSlot kSequenceProcessSlots[] = {
    {"playerAnimationPool", &g_CPlayerAnimationRecordClassInfo, nullptr},
    {"actionSequencePool", &g_CActionSequenceClassInfo, nullptr},
    {"sequenceStatePool", &g_CSequenceStateClassInfo, nullptr},
};
// Entry order must match this class's Slot enum, because fetch takes the enum value as the index.
// The numbers differ between classes: kPlayerAnimationPool is 0 in CSequenceProcess but 1 here, so
// one table can't stand in for another.
const paProcessSlot kAdvanceSequencePointProcessSlots[] = {
    {"actionSequencePool", &g_CActionSequenceClassInfo, nullptr},
    {"playerAnimationPool", &g_CPlayerAnimationRecordClassInfo, nullptr},
    {"sequenceStatePool", &g_CSequenceStateClassInfo, nullptr},
    {"sequenceFunctionPool", &g_CSequenceFunctionHandleClassInfo, nullptr},
};
const paProcessSlot kSelectUpdateMovementControllerProcessSlots[] = {
    {"sequenceFunctionPool", &g_CSequenceFunctionHandleClassInfo, nullptr},
    {"movementControllerContextPool", &g_CMovementControllerContextClassInfo, nullptr},
};
const paProcessSlot kSequenceAnimateProcessSlots[] = {
    {"sequenceFunctionPool", &g_CSequenceFunctionHandleClassInfo, nullptr},
    {"playerAnimationPool", &g_CPlayerAnimationRecordClassInfo, nullptr},
};
// authoritySet is a CIdSet and not a pool, so its class goes in the third field and the second
// stays null. The update casts the fetched value to match.
const paProcessSlot kSequenceUpdateProcessSlots[] = {
    {"sequenceFunctionPool", &g_CSequenceFunctionHandleClassInfo, nullptr},
    {"authoritySet", nullptr, &g_CIdSetClassInfo},
};

// Looks the pool up by name on each call instead of going through a process slot. The returned
// record lies inside the pool, so take what you need from it before any script runs.
const CActionContext* findActionContext(const CGameEntityManager& state, uint8_t id)
{
    return findPoolRecord<CActionContext>(state.findPool("actionContextPool", int32_t(sizeof(CActionContext))), id);
}

// Calls table[name](table, ...) when the table has that function; the
// arguments are pushed by push. No results.
template <class Push>
void callHook(lua_State* L, int table, const char* name, Push push)
{
    // The height is restored on both ways out, so callers can keep using indexes they took before
    // the call. table must be an absolute index: a negative one would point elsewhere once the
    // function has been pushed.
    const int top = lua_gettop(L);
    lua_getfield(L, table, name);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_pushvalue(L, table);
    // push must return exactly how many values it pushed. When initSequence returns 6, lua_call is
    // told 7, the extra one being the table passed as self; a wrong count would shift the
    // arguments or call the wrong stack value.
    const int count = push();
    // The call is unprotected, so a script error leaves through the caller and the rest of that
    // update is not done.
    lua_call(L, 1 + count, 0);
    lua_settop(L, top);
}

// The player animation an object's record names: null when the pool has no
// record for it or its object is gone.
CPlayerAnimation* findPlayerAnimation(CIdPool* pool, uint8_t id)
{
    const CPlayerAnimationRecord* record = findPoolRecord<CPlayerAnimationRecord>(pool, id);
    return record ? record->resolve() : nullptr;
}

// The functions of an object's record, each run in turn while run answers
// true. Scripts may rebuild the pools or end the objects the run uses, so
// the record is found again by id before every entry, and run finds its
// own objects again too.
template <class Fetch, class Run>
void runEntries(CGameEntityManager& state, uint8_t id, Fetch fetchPool, Run run)
{
    // The index survives from one pass to the next, while the record and its count are read anew.
    // If a script cuts a record from 3 entries to 1 during entry 0, the test at entry 1 ends the
    // loop. An entry without a function is skipped and the later ones still run.
    for (int32_t entry = 0; entry < CSequenceFunctionHandle::kCapacity; ++entry) {
        const CSequenceFunctionHandle* handle = findPoolRecord<CSequenceFunctionHandle>(fetchPool(), id);
        if (!handle || entry >= handle->count)
            return;
        CSequenceFunction* function = handle->functionAt(state, entry);
        if (!function)
            continue;
        // The entry is passed by reference into the pool's record, so run has to read its time
        // before it starts a script. Both callers do.
        if (!run(*function, handle->entries[entry]))
            return;
    }
}

} // namespace

// ---------------------------------------------------------------- CSequenceProcess

CSequenceProcess::CSequenceProcess() : m_values("CSequenceProcess", kSequenceProcessSlots) {}

void CSequenceProcess::update(lua_State* L, const CIdList& given, const CIdManager&, int params,
                              CGameEntityManager& state, CGameObjectManager* objects, Time time,
                              const CSequenceHeldArguments* held)
{
    // Works on a copy, since a hook could change the caller's list while the loop is walking it.
    const CIdList ids = given;
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        // Only a changed guid gets past this test, so a sequence is built once per context and not
        // once per step. The id also indexes m_lastContext, so ids with a context must be below
        // 128.
        const CActionContext* context = findActionContext(state, id);
        if (!context || context->guid == m_lastContext[id])
            continue;
        // Copied out because the context record may move once a hook has run. It is marked as seen
        // before any hook: if the object has no sequence record now, the same guid won't be tried
        // again on the next update.
        const CGuid guid = context->guid;
        m_lastContext[id] = guid;
        // A zero guid gives no reference and so no hooks, but the code below still empties the
        // sequence and resets the position. That is how an ended context stops its old sequence.
        const CGameEntityReference* reference = guid.isZero() ? nullptr : state.findReference(guid);
        const int top = lua_gettop(L);
        int table = 0;
        if (reference && reference->pushable) {
            reference->pushable->push(L);
            // Kept as an absolute index so it stays right while hooks push above it. 0 is not a
            // valid stack index and stands for no table.
            table = lua_istable(L, -1) ? lua_gettop(L) : 0;
        }
        if (table)
            callHook(L, table, "initSequenceContext", [&] {
                lua_pushvalue(L, params);
                luaPushValue(L, guid);
                lua_pushinteger(L, id);
                luaPushObjectHandle(L, objects ? objects->getGameObject(id) : nullptr);
                state.push(L);
                luaPushObjectHandle(L, objects);
                luaPushValue(L, time);
                return 7;
            });
        // Checked before the pools are touched again, because the hook may have invalidated
        // objects that came in as arguments.
        if (table && held)
            held->check(L);
        // Fetched only after the first hook, so a pool that the hook replaced or moved is seen in
        // its new place.
        CActionSequence* sequence = findPoolRecord<CActionSequence>(
            static_cast<CIdPool*>(m_values.fetch(L, kActionSequencePool)), id);
        if (!sequence) {
            lua_settop(L, top);
            continue;
        }
        // Emptied first, then stamped with its object, so the copy given to initSequence already
        // carries the id and an object without a table still ends up with a valid, empty sequence.
        sequence->clear(state);
        sequence->objectId = id;
        sequence->hasObject = 1;
        if (table) {
            // The hook fills a copy, stored back after it.
            luaPushValue(L, *sequence);
            // The copy stays on the stack at this index until the read-back, which also keeps Lua
            // from collecting it during the hook.
            const int copy = lua_gettop(L);
            // The object itself, or nil when its record names none.
            CPlayerAnimation* animation =
                findPlayerAnimation(static_cast<CIdPool*>(m_values.fetch(L, kPlayerAnimationPool)), id);
            callHook(L, table, "initSequence", [&] {
                lua_pushvalue(L, copy);
                lua_pushvalue(L, params);
                lua_pushinteger(L, id);
                luaPushObjectPointer(L, &g_CPlayerAnimationClassInfo, animation);
                state.push(L);
                luaPushValue(L, time);
                return 6;
            });
            if (held)
                held->check(L);
            // The earlier pointer may be stale after the hook, so the record is looked up again
            // before the write. If the record has gone, the filled copy is simply let go with the
            // stack.
            sequence = findPoolRecord<CActionSequence>(static_cast<CIdPool*>(m_values.fetch(L, kActionSequencePool)), id);
            const CActionSequence* filled =
                static_cast<const CActionSequence*>(luaToClassInstance(L, &g_CActionSequenceClassInfo, copy));
            if (sequence && filled)
                *sequence = *filled;
        }
        // The position belongs to the sequence just replaced. Without this reset the new one would
        // be entered at the point where the old one had stopped. It is done with or without a
        // table.
        if (CSequenceState* position =
                findPoolRecord<CSequenceState>(static_cast<CIdPool*>(m_values.fetch(L, kSequenceStatePool)), id))
            position->clear();
        lua_settop(L, top);
    }
}

// ---------------------------------------------------------------- CAdvanceSequencePointProcess

CAdvanceSequencePointProcess::CAdvanceSequencePointProcess(int32_t queue)
    : m_values("CAdvanceSequencePointProcess", kAdvanceSequencePointProcessSlots), m_queue(queue)
{
}

// For each object, asks CActionSequence::advance for one due function at a time until it returns
// null or the record's capacity is reached. Each function is appended in the order it came, which
// is the order the run stages later follow.
void CAdvanceSequencePointProcess::update(lua_State* L, const CIdList& given, const CIdManager& manager,
                                          CGameEntityManager& state, CGameObjectManager* objects, float dt, Time time,
                                          const CSequenceHeldArguments* held)
{
    const CIdList ids = given;
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        // Only the record is required here. The animation it names may still be null, and the
        // context then carries null.
        if (!findPoolRecord<CPlayerAnimationRecord>(static_cast<CIdPool*>(m_values.fetch(L, kPlayerAnimationPool)), id))
            continue;
        CSequenceContext context;
        context.L = L;
        context.id = id;
        context.state = &state;
        context.objects = objects;
        context.dt = dt;
        context.now = time;
        context.held = held;
        CSequenceConditionOut out;
        // Capped at what one record can hold. After that many functions advance isn't called again
        // in this update, so further points are left for a later one.
        for (int32_t due = 0; due < CSequenceFunctionHandle::kCapacity; ++due) {
            // Found again for each point: a condition's script may end them.
            context.object = objects ? objects->getGameObject(id) : nullptr;
            context.animation = findPlayerAnimation(static_cast<CIdPool*>(m_values.fetch(L, kPlayerAnimationPool)), id);
            CSequenceFunction* function = CActionSequence::advance(
                state, *static_cast<CIdPool*>(m_values.fetch(L, kActionSequencePool)),
                *static_cast<CIdPool*>(m_values.fetch(L, kSequenceStatePool)), id, m_queue, context, &out);
            if (!function)
                break;
            // Fetched after advance, whose conditions may have run scripts. The first due function
            // clears an existing record, and later ones append to it: a record with 3 old entries
            // and 2 functions due ends with 2. Clearing waits for that first function, so with
            // nothing due the record is left as it was.
            CIdPool* functions = static_cast<CIdPool*>(m_values.fetch(L, kSequenceFunctionPool));
            CSequenceFunctionHandle* handle = findPoolRecord<CSequenceFunctionHandle>(functions, id);
            if (due == 0 && handle) {
                handle->clear(state);
            } else if (!handle) {
                // insert hands back raw storage, hence the placement new. The count test comes
                // first so that a full pool gives a null handle instead of an insert beyond its
                // capacity.
                void* at = functions->count < functions->capacity ? functions->insert(id, &manager) : nullptr;
                handle = at ? ::new (at) CSequenceFunctionHandle() : nullptr;
            }
            if (handle)
                handle->append(state, id, m_queue, function, out);
            // Gives up the reference that advance returned. It comes before the break so that the
            // path without a record releases it too.
            function->drop();
            if (!handle)
                break;
            // Later points in the same update start from this update's time, marked valid, instead
            // of inheriting the time reported for the point before.
            out = CSequenceConditionOut{time, true};
        }
    }
}

// ---------------------------------------------------------------- CSelectUpdateMovementControllerProcess

CSelectUpdateMovementControllerProcess::CSelectUpdateMovementControllerProcess()
    : m_values("CSelectUpdateMovementControllerProcess", kSelectUpdateMovementControllerProcessSlots)
{
}

// Sets each controller's update flag from the collected functions or, where there are none, from
// the action context. It keeps its own m_lastContext, separate from that of CSequenceProcess, so
// the two notice a change independently.
void CSelectUpdateMovementControllerProcess::update(lua_State* L, const CIdList& given, CGameEntityManager& state)
{
    const CIdList ids = given;
    // Fetched once for the whole list, since the loop makes no Lua call itself.
    CIdPool* functions = static_cast<CIdPool*>(m_values.fetch(L, kSequenceFunctionPool));
    CIdPool* controllers = static_cast<CIdPool*>(m_values.fetch(L, kMovementControllerContextPool));
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        CMovementControllerContext* controller = findPoolRecord<CMovementControllerContext>(controllers, id);
        const CActionContext* context = findActionContext(state, id);
        if (!controller || !context)
            continue;
        // Only the last function decides: with 3 entries, index 2 is asked and the first two have
        // no say. Without a record, a new nonzero guid or a locked context turns the flag off. In
        // the remaining cases the flag keeps its value, so a change from A to B turns it off once
        // and the next update, seeing B again, leaves it alone.
        if (const CSequenceFunctionHandle* handle = findPoolRecord<CSequenceFunctionHandle>(functions, id)) {
            if (CSequenceFunction* last = handle->functionAt(state, handle->count - 1))
                controller->update = last->movement();
        } else if ((!context->guid.isZero() && context->guid != m_lastContext[id]) || context->locked) {
            controller->update = false;
        }
        // Stored whichever branch ran, so a change that came together with a function record isn't
        // taken for a new one later. Objects skipped above don't get here and still count as
        // changed when their controller appears.
        m_lastContext[id] = context->guid;
    }
}

// ---------------------------------------------------------------- CSequenceAnimateProcess

CSequenceAnimateProcess::CSequenceAnimateProcess(const CIdManager&) : m_values("CSequenceAnimateProcess", kSequenceAnimateProcessSlots) {}

void CSequenceAnimateProcess::update(lua_State* L, const CIdList& given, CGameEntityManager& state, Time time,
                                     const CSequenceHeldArguments* held)
{
    const CIdList ids = given;
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        runEntries(state, id, [&] { return static_cast<CIdPool*>(m_values.fetch(L, kSequenceFunctionPool)); },
                   [&](CSequenceFunction& function, const CSequenceFunctionHandle::Entry& entry) {
                       // Only the fields needed to work on an animation are set; object, objects,
                       // dt and now keep their defaults.
                       CSequenceRunContext run;
                       run.step.L = L;
                       run.step.id = id;
                       run.step.state = &state;
                       run.step.held = held;
                       // An object whose record names no player animation has nothing to run on.
                       run.step.animation =
                           findPlayerAnimation(static_cast<CIdPool*>(m_values.fetch(L, kPlayerAnimationPool)), id);
                       // Returning false ends this object's entries, and the outer loop goes on
                       // with the next id.
                       if (!run.step.animation)
                           return false;
                       // An entry with a valid time runs at that time, even if the update's own
                       // time is later; otherwise it gets the update's time.
                       run.time = entry.timeValid ? entry.time : time;
                       runSequenceFunctionHeld(function, run);
                       return true;
                   });
    }
}

// ---------------------------------------------------------------- CSequenceUpdateProcess

CSequenceUpdateProcess::CSequenceUpdateProcess(const CIdManager&) : m_values("CSequenceUpdateProcess", kSequenceUpdateProcessSlots) {}

void CSequenceUpdateProcess::update(lua_State* L, const CIdList& given, CGameEntityManager& state,
                                    CGameObjectManager* objects, float dt, Time time, CRequestList* authorityRequests,
                                    CRequestList* otherRequests, const CSequenceHeldArguments* held)
{
    const CIdList ids = given;
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        runEntries(state, id, [&] { return static_cast<CIdPool*>(m_values.fetch(L, kSequenceFunctionPool)); },
                   [&](CSequenceFunction& function, const CSequenceFunctionHandle::Entry& entry) {
                       // Fetched for each entry, because the script of the one before may have
                       // replaced the set. authoritySet must be bound before this update is
                       // called.
                       const CIdSet* authority = static_cast<const CIdSet*>(m_values.fetch(L, kAuthoritySet));
                       CSequenceRunContext run;
                       run.step.L = L;
                       run.step.id = id;
                       run.step.object = objects ? objects->getGameObject(id) : nullptr;
                       run.step.state = &state;
                       run.step.objects = objects;
                       run.step.dt = dt;
                       run.step.now = time;
                       run.step.held = held;
                       // The two times can differ: step.now is the time of this update, while
                       // run.time is the moment recorded for the entry when it has one.
                       run.time = entry.timeValid ? entry.time : time;
                       // Chosen per object: with only id 5 in the set, requests from 5 go to
                       // authorityRequests and those from 6 to otherRequests.
                       run.requests = authority->contains(id) ? authorityRequests : otherRequests;
                       runSequenceFunctionHeld(function, run);
                       return true;
                   });
    }
}


// ---------------------------------------------------------------- Lua classes, the six sequence processes

paLuaClassInfo g_CSequenceProcessClassInfo;
paLuaClassInfo g_CAdvanceSequencePointProcessClassInfo;
paLuaClassInfo g_CSelectUpdateMovementControllerProcessClassInfo;
paLuaClassInfo g_CSequenceAnimateProcessClassInfo;
paLuaClassInfo g_CSequenceAnimateArmsProcessClassInfo;
paLuaClassInfo g_CSequenceUpdateProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSequenceProcesses, g_CSequenceProcessesRegistration);

namespace sequenceProcessLua {

// The stack: self 1, ids 2, manager 3, params 4 (any value, handed to the
// hooks by its slot), state 5, objects 6, time 7.
void sequenceUpdate(CSequenceProcess& process, lua_State* L, const CIdList& ids, const CIdManager& manager,
                    paLuaAny params, CGameEntityManager& state, CGameObjectManager* objects, Time time)
{
    // Pairs each pointer with the stack position it came from, so the numbers must follow the
    // parameter order and move with it. ids is left out because update copies the list before any
    // hook runs.
    CSequenceHeldArguments held;
    held.add(&g_CIdManagerClassInfo, 3, &manager);
    held.add(&g_CGameEntityManagerClassInfo, 5, &state);
    held.add(&g_CGameObjectManagerClassInfo, 6, objects);
    // Passes the stack index of params and not its value; the hooks push it again from there, so
    // that slot has to stay in place for the whole update.
    process.update(L, ids, manager, params.index, state, objects, time, &held);
}

// The stack: self 1, ids 2, manager 3, state 4, objects 5, dt 6, time 7.
void advanceUpdate(CAdvanceSequencePointProcess& process, lua_State* L, const CIdList& ids, const CIdManager& manager,
                   CGameEntityManager& state, CGameObjectManager* objects, float dt, Time time)
{
    CSequenceHeldArguments held;
    held.add(&g_CIdManagerClassInfo, 3, &manager);
    held.add(&g_CGameEntityManagerClassInfo, 4, &state);
    held.add(&g_CGameObjectManagerClassInfo, 5, objects);
    process.update(L, ids, manager, state, objects, dt, time, &held);
}
// Needs no held arguments, as this update calls no hooks. The manager is accepted from the script
// and ignored.
void selectUpdate(CSelectUpdateMovementControllerProcess& process, lua_State* L, const CIdList& ids,
                  const CIdManager&, CGameEntityManager& state)
{
    process.update(L, ids, state);
}
// The stack: self 1, ids 2, state 3, dt 4, time 5.
void animateUpdate(CSequenceAnimateProcess& process, lua_State* L, const CIdList& ids, CGameEntityManager& state,
                   float, Time time)
{
    // There is no manager argument here, so state sits at 3. The unnamed float is dt, accepted but
    // not passed on.
    CSequenceHeldArguments held;
    held.add(&g_CGameEntityManagerClassInfo, 3, &state);
    process.update(L, ids, state, time, &held);
}
// The stack: self 1, ids 2, state 3, objects 4, dt 5, time 6, requests 7 and 8.
void updateUpdate(CSequenceUpdateProcess& process, lua_State* L, const CIdList& ids, CGameEntityManager& state,
                  CGameObjectManager* objects, float dt, Time time, CRequestList* authority, CRequestList* other)
{
    CSequenceHeldArguments held;
    held.add(&g_CGameEntityManagerClassInfo, 3, &state);
    held.add(&g_CGameObjectManagerClassInfo, 4, objects);
    held.add(&g_CRequestListClassInfo, 7, authority);
    held.add(&g_CRequestListClassInfo, 8, other);
    process.update(L, ids, state, objects, dt, time, authority, other, &held);
}

} // namespace sequenceProcessLua

void luaRegisterCSequenceProcesses(paLuaTableScope& scope)
{
    namespace S = sequenceProcessLua;
    // Run first so that these classes are registered before the processes whose slots and hooks
    // use them.
    luaRunClassRegistration(scope, g_CActionSequenceRegistration);
    luaRunClassRegistration(scope, g_CPlayerAnimationRecordRegistration);
    luaRunClassRegistration(scope, g_CPlayerAnimationRegistration);
    luaRunClassRegistration(scope, g_CIdSetRegistration);
    {
        using P = CSequenceProcess;
        // Each property name has to be paired with the Slot constant at the same place in the slot
        // table. Otherwise a script would assign one pool and update would fetch another.
        luaBeginClass<P>(scope, "CSequenceProcess")
            .ownedConstructor<>()
            TV_PROCESS_SLOT("playerAnimationPool", P::kPlayerAnimationPool)
            TV_PROCESS_SLOT("actionSequencePool", P::kActionSequencePool)
            TV_PROCESS_SLOT("sequenceStatePool", P::kSequenceStatePool)
            .method("update", &S::sequenceUpdate);
    }
    {
        using P = CAdvanceSequencePointProcess;
        // The constructor argument is the queue that this instance passes to advance and append,
        // so each queue to be collected needs an instance of its own.
        luaBeginClass<P>(scope, "CAdvanceSequencePointProcess")
            .ownedConstructor<int32_t>()
            TV_PROCESS_SLOT("actionSequencePool", P::kActionSequencePool)
            TV_PROCESS_SLOT("playerAnimationPool", P::kPlayerAnimationPool)
            TV_PROCESS_SLOT("sequenceStatePool", P::kSequenceStatePool)
            TV_PROCESS_SLOT("sequenceFunctionPool", P::kSequenceFunctionPool)
            .method("update", &S::advanceUpdate);
    }
    {
        using P = CSelectUpdateMovementControllerProcess;
        luaBeginClass<P>(scope, "CSelectUpdateMovementControllerProcess")
            .ownedConstructor<>()
            TV_PROCESS_SLOT("sequenceFunctionPool", P::kSequenceFunctionPool)
            TV_PROCESS_SLOT("movementControllerContextPool", P::kMovementControllerContextPool)
            .method("update", &S::selectUpdate);
    }
    {
        using P = CSequenceAnimateProcess;
        luaBeginClass<P>(scope, "CSequenceAnimateProcess")
            .ownedConstructor<const CIdManager&>()
            TV_PROCESS_SLOT("sequenceFunctionPool", P::kSequenceFunctionPool)
            TV_PROCESS_SLOT("playerAnimationPool", P::kPlayerAnimationPool)
            .method("update", &S::animateUpdate);
    }
    {
        // Must follow its base class, from which it takes update and the slot properties. An
        // instance has its own slot values, so it can be bound to a different function pool than
        // the plain animate process.
        luaBeginClass<CSequenceAnimateArmsProcess, CSequenceAnimateProcess>(scope, "CSequenceAnimateArmsProcess")
            .ownedConstructor<const CIdManager&>();
    }
    {
        using P = CSequenceUpdateProcess;
        luaBeginClass<P>(scope, "CSequenceUpdateProcess")
            .ownedConstructor<const CIdManager&>()
            TV_PROCESS_SLOT("sequenceFunctionPool", P::kSequenceFunctionPool)
            TV_PROCESS_SLOT("authoritySet", P::kAuthoritySet)
            .method("update", &S::updateUpdate);
    }
}
