/*
 * Runs the script controllers of the players in the authority set: it creates the wanted one by
 * name, exits and destroys the old one, enters the new one and updates it, repeating while an
 * update asks for another pass. m_current holds the controller each player has entered, and
 * m_pending the one that is named but not yet entered. Callbacks run in protected calls and may
 * dispose controllers or replace pools, so pointers are checked again and pools fetched again
 * after them. Each player's step ends by publishing his controller and its name to the two pools,
 * which the next selection and update start from.
 */
#include "game/fielding/behaviour/CControllerUpdateProcess.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaProtectedCall.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "game/fielding/behaviour/CControllerHandle.h"
#include "game/fielding/behaviour/CControllerSelectProcess.h"
#include "game/fielding/behaviour/CGamerContext.h"
#include "game/fielding/behaviour/CPermanentName.h"
#include "game/sim/objects/CController.h"
#include "game/sim/objects/CGameObject.h"
#include "game/sim/objects/CGameObjectManager.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <cstring>

namespace {

// ORDER: CControllerUpdateProcess::Slot.
const paProcessSlot kControllerUpdateSlots[] = {
    {"gamerContextPool", &g_CGamerContextClassInfo, nullptr},
    {"authoritySet", nullptr, &g_CIdSetClassInfo},
    {"stayInCurrentSet", nullptr, &g_CIdSetClassInfo},
    {"preferCurrentSet", nullptr, &g_CIdSetClassInfo},
    {"obeySwitchingGracePeriodSet", nullptr, &g_CIdSetClassInfo},
    {"controllerPool", &g_CControllerHandleClassInfo, nullptr},
    {"controllerNamePool", &g_CPermanentNameClassInfo, nullptr},
};

// Head of the list of existing processes, linked through m_nextLive. Constructor and destructor
// maintain it, and isHeld walks it to judge an address without knowing which process it came from.
CControllerUpdateProcess* g_liveProcesses = nullptr;

// The installed protected call (the host's error handling) over the
// function and argumentCount values on top.
bool protectedCall(lua_State* L, int argumentCount, int resultCount)
{
    // The function lies just below its arguments: with the top at 10 and 3 arguments it is at 7.
    return paLuaFunction(L, lua_gettop(L) - argumentCount).pcall(argumentCount, resultCount) != nullptr;
}

// The script values in the order the protected bodies read them: nil for a slot of 0,
// or every one where values is null.
void pushValues(lua_State* L, const CControllerUpdateProcess::Values* values)
{
    // Exactly seven values are pushed whatever is missing, because the bodies read them by fixed
    // position. The slots must be absolute stack indices, as each push would shift what a negative
    // one names.
    const CControllerUpdateProcess::Values none{};
    const CControllerUpdateProcess::Values& v = values ? *values : none;
    for (int slot : {v.gamers, v.table, v.guidManager, v.secondTable, v.state, v.objects, v.requests})
        if (slot == 0)
            lua_pushnil(L);
        else
            lua_pushvalue(L, slot);
}

uint32_t nameIdOf(lua_State* L, const CController* controller)
{
    // A controller without a name gives 0, which cannot match a wanted name, since 0 is ruled out
    // before the comparison.
    const paString& name = controller->name();
    return name.isNull() ? 0 : paPermanentNames::luaIdOf(L, name.c_str(), name.length());
}

} // namespace

// One callback, run as the body of a protected call.
struct CControllerUpdateProcess::Call {
    // kCreate reads createName and fills created, kExit reads exitName and kUpdate fills result.
    // Except for kCreate, controller must be set.
    enum Op : int32_t { kCreate, kEnter, kExit, kUpdate, kDestroy };
    Op op;
    CController* controller;
    uint8_t id;
    float number;
    Time now;
    const char* exitName;
    uint32_t createName;
    CControllerResult result;
    CController* created;

    // What a callback does not use stays zero.
    static Call make(Op op, CController* controller, uint8_t id, float number, Time now)
    {
        // The zeroed fields double as the failure answer: when creation raises an error, created
        // is still null.
        Call call{};
        call.op = op;
        call.controller = controller;
        call.id = id;
        call.number = number;
        call.now = now;
        return call;
    }
    // Pushes the script values and the call as their body (nil where values is
    // null); the protected call takes it from there.
    bool run(lua_State* L, const Values* values);
    // The protected call's body, over (call, gamers, table, guid manager,
    // second table, state, objects, requests).
    void operator()(lua_State* L);
};

bool CControllerUpdateProcess::Call::run(lua_State* L, const Values* values)
{
    // The protected call gets eight arguments, this call and the seven script values. Restoring
    // the top afterwards drops anything left behind by success or failure, so callers can rely on
    // an unchanged stack height.
    const int top = lua_gettop(L);
    pushValues(L, values);
    luaPushProtectedBody(L, *this, 7);
    const bool ok = protectedCall(L, 8, 0);
    lua_settop(L, top);
    return ok;
}

void CControllerUpdateProcess::Call::operator()(lua_State* L)
{
    // Index 1 is the call itself, so the values start at 2, in the order pushValues pushed them. A
    // failed class check below raises an error that ends this call before its callback runs.
    CControllerArgs args;
    args.L = L;
    args.gamers = 2;
    args.table = 3;
    args.guidManager = 4;
    args.secondTable = 5;
    // Checked again at each call: an earlier callback may have disposed them.
    args.state = lua_isnil(L, 6) ? nullptr
                                 : static_cast<CGameEntityManager*>(
                                       luaCheckClassArgument(L, &g_CGameEntityManagerClassInfo, 6));
    args.objects = lua_isnil(L, 7) ? nullptr
                                   : static_cast<CGameObjectManager*>(
                                         luaCheckClassArgument(L, &g_CGameObjectManagerClassInfo, 7));
    args.requests =
        lua_isnil(L, 8) ? nullptr
                        : static_cast<CRequestList*>(luaCheckClassArgument(L, &g_CRequestListClassInfo, 8));
    args.objectId = id;
    // With no object manager the object is null and the id is not looked up, which lets calls made
    // without script values pass 128, an id no player has.
    args.object = args.objects ? args.objects->getGameObject(id) : nullptr;
    args.stepSeconds = number;
    args.now = now;
    switch (op) {
    case kCreate:
        created = CController::createByName(L, paPermanentNames::stringOf(createName));
        break;
    case kEnter:
        controller->onEnter(args);
        break;
    case kExit:
        controller->onExit(args, exitName);
        break;
    case kUpdate:
        result = controller->update(args);
        break;
    case kDestroy:
        controller->onDestroy(args.object);
        break;
    }
}

CControllerUpdateProcess::CControllerUpdateProcess() : m_values("CControllerUpdateProcess", kControllerUpdateSlots)
{
    // Linked in at the front, so that isHeld finds the controllers of this process from now on.
    m_nextLive = g_liveProcesses;
    g_liveProcesses = this;
}

CControllerUpdateProcess::~CControllerUpdateProcess()
{
    // Without a Lua state no callback can run and the controllers are left alone. The process is
    // still in the live list here, so isHeld keeps answering for its controllers while their
    // onDestroy runs.
    if (lua_State* L = currentLuaState)
        disposeAll(L);
    onControllerChange.release();
    // Walking the links instead of the processes lets the head be removed in the same way as any
    // other entry.
    for (CControllerUpdateProcess** at = &g_liveProcesses; *at; at = &(*at)->m_nextLive)
        if (*at == this) {
            *at = m_nextLive;
            break;
        }
}

bool CControllerUpdateProcess::isHeldHere(const CController* controller) const
{
    // Compares addresses only and needs no Lua state, so a controller a script has disposed still
    // counts until alive clears its hold.
    if (!controller)
        return false;
    if (controller == m_pending.pointer)
        return true;
    for (const Held& held : m_current)
        if (held.pointer == controller)
            return true;
    return false;
}

bool CControllerUpdateProcess::isHeld(const CController* controller)
{
    lua_State* L = currentLuaState;
    if (!controller || !L)
        return false;
    // A matching address is not enough, because a script may have disposed the controller behind
    // it. alive confirms the match through the Lua value and clears a hold that has gone stale, so
    // this query can change the holds it looks at.
    for (CControllerUpdateProcess* process = g_liveProcesses; process; process = process->m_nextLive) {
        if (controller == process->m_pending.alive(L))
            return true;
        // The addresses are compared first, so the Lua value is fetched only for a hold that could
        // match.
        for (Held& held : process->m_current)
            if (held.pointer == controller && held.alive(L) == controller)
                return true;
    }
    return false;
}

CController* CControllerUpdateProcess::Held::alive(lua_State* L)
{
    if (!pointer)
        return nullptr;
    // The stored pointer is not followed. The Lua value is turned back into a controller and
    // compared with it, so a disposed one is noticed without touching its memory.
    ref.push(L);
    CController* controller = luaToController(L, -1);
    lua_settop(L, -2);
    if (controller != pointer) {
        // Disposed by a script: its object is gone, so let the value go.
        hold(L, nullptr);
        return nullptr;
    }
    return controller;
}

void CControllerUpdateProcess::Held::hold(lua_State* L, CController* controller)
{
    // Only the reference changes hands here. The controller held before is not destroyed, so a
    // caller that wants it gone must go through destroy first. A null controller just empties the
    // hold.
    ref.release();
    pointer = controller;
    if (controller) {
        controller->push(L);
        ref.assignFromStack(L, lua_gettop(L));
        lua_settop(L, -2);
    }
}

void CControllerUpdateProcess::destroy(lua_State* L, Held& held, uint8_t id, const Values* values, Time now)
{
    // Whether onDestroy succeeds is not looked at: a controller still alive after it is deleted
    // either way.
    CController* controller = held.alive(L);
    if (!controller)
        return;
    Call call = Call::make(Call::kDestroy, controller, id, 0.0f, now);
    call.run(L, values);
    // onDestroy may have disposed it already.
    controller = held.alive(L);
    // The hold is emptied before the delete, so isHeld no longer reports the controller while it
    // goes away. If onDestroy disposed it, the pointer is null and the delete does nothing.
    held.hold(L, nullptr);
    delete controller;
}

void CControllerUpdateProcess::publish(lua_State* L, uint8_t id, const CIdManager& manager, CController* controller,
                                       uint32_t wantedName)
{
    // Fetched afresh: the callbacks may have set other pools.
    CIdPool* handles = static_cast<CIdPool*>(m_values.fetch(L, kControllerPool));
    // A player without a handle record is passed over here, while a missing name record is created
    // below.
    if (auto* handle = static_cast<CControllerHandle*>(handles->find(id)))
        handle->controller = controller;
    CIdPool* names = static_cast<CIdPool*>(m_values.fetch(L, kControllerNamePool));
    auto* name = static_cast<CPermanentName*>(names->find(id));
    if (!name) {
        // luaL_error does not return, so the insert is reached only when there is room. The error
        // ends the whole update through the protected call in luaUpdate.
        if (names->count >= names->capacity)
            luaL_error(L, "CControllerUpdateProcess: controllerNamePool has no room for another player");
        name = static_cast<CPermanentName*>(names->insert(id, &manager));
    }
    name->id = wantedName;
}

// The arguments of the update's body, run under a protected call so that
// the running flag is cleared however it ends (a Lua error skips C++
// destructors).
struct CControllerUpdateProcess::Body {
    CControllerUpdateProcess* process;
    const CIdList* players;
    const CIdManager* manager;
    bool reenter;
    float number;
    Time now;

    // The protected call's body, over (body, gamers, table, guid manager,
    // second table, state, objects, requests).
    void operator()(lua_State* L) const
    {
        // The body sits at index 1 and the script values at 2 to 8, listed in the field order of
        // Values.
        const Values values{2, 3, 4, 5, 6, 7, 8};
        process->updatePlayers(L, *players, *manager, values, reenter, number, now);
    }
};

void CControllerUpdateProcess::luaUpdate(lua_State* L, const CIdList& players, const CIdManager& manager,
                                         const Values& values, bool reenter, float number, Time now)
{
    // A controller's callback can call update on its own process. The inner run would change
    // m_pending and the player's hold in the middle of the outer step, so it is refused.
    if (m_updating)
        luaL_error(L, "CControllerUpdateProcess: update while an update runs");
    Body body{this, &players, &manager, reenter, number, now};
    // The flag is set just before the protected call and cleared straight after it, before the
    // status is examined, so a failed update does not block the next one.
    const int top = lua_gettop(L);
    pushValues(L, &values);
    m_updating = true;
    const int status = luaProtectedCall(L, body, 7);
    m_updating = false;
    if (status != 0) {
        // A step cut short keeps no controller half made: the one named but
        // not entered goes now.
        destroy(L, m_pending, 128, nullptr, now);
        // destroy leaves the stack height as it found it, so the error value is still on top to be
        // raised again.
        lua_error(L);
    }
    lua_settop(L, top);
}

void CControllerUpdateProcess::updatePlayers(lua_State* L, const CIdList& players, const CIdManager& manager,
                                             const Values& values, bool reenter, float number, Time now)
{
    const uint32_t nil = CControllerSelectProcess::nilName();
    for (int32_t i = 0; i < players.count && i < 128; ++i) {
        const uint8_t id = players.ids[i];
        // Fetched again for each player, because the callbacks of the one before may have set
        // another set. The id is checked against 128 before it is used to index m_current.
        const CIdSet* authority = static_cast<const CIdSet*>(m_values.fetch(L, kAuthoritySet));
        if (id >= 128 || !authority->contains(id))
            continue;
        // A player without both records is skipped.
        CIdPool* handles = static_cast<CIdPool*>(m_values.fetch(L, kControllerPool));
        CIdPool* names = static_cast<CIdPool*>(m_values.fetch(L, kControllerNamePool));
        const auto* wantedRecord = static_cast<const CPermanentName*>(names->find(id));
        if (!handles->find(id) || !wantedRecord)
            continue;
        // Both 0 and "nil" leave next null below, which makes the loop exit and destroy the
        // current controller.
        const uint32_t wanted = wantedRecord->id;
        const char* wantedText = wanted == 0 ? nullptr : paPermanentNames::textOf(wanted);

        CController* cur = current(L, id);
        CController* next = nullptr;
        if (wanted != 0 && wanted != nil) {
            // A player whose controller already has the wanted name keeps it and goes straight to
            // its update, unless re-entering is asked for.
            if (cur && nameIdOf(L, cur) == wanted) {
                next = cur;
            } else {
                // If creation fails, next stays null: the current controller is still exited and
                // the player ends without one.
                Call create = Call::make(Call::kCreate, nullptr, id, 0.0f, now);
                create.createName = wanted;
                create.run(L, &values);
                next = create.created;
                if (next && isHeld(next))
                    next = nullptr; // a creator handed back a controller some player owns
                // Held before any further callback runs, so that luaUpdate can destroy it if an
                // error cuts the step short.
                if (next)
                    m_pending.hold(L, next);
            }
        }

        bool again = true;
        // Each pass changes controller if needed and then updates the current one. An update that
        // returns another controller with again set gets it entered in the next pass, and
        // kMaxPasses stops controllers that keep handing over to each other.
        for (int32_t pass = 0; pass < kMaxPasses && again; ++pass) {
            if (next != cur || reenter) {
                if (cur) {
                    Call exit = Call::make(Call::kExit, cur, id, number, now);
                    exit.exitName = wantedText;
                    exit.run(L, &values);
                    // When the same controller is re-entered it is exited but not destroyed.
                    if (next != cur)
                        destroy(L, m_current[id], id, &values, now);
                    cur = current(L, id);
                }
                // A re-entered controller may have been disposed in its own onExit. Then cur is
                // null while next still has the old address, and since m_pending does not hold it,
                // alive turns next into null.
                if (next && next != cur)
                    next = m_pending.alive(L);
                if (next) {
                    if (next != cur) {
                        // The player's hold is taken before the pending one is dropped, so the
                        // controller is not left without a reference in between.
                        m_current[id].hold(L, next);
                        m_pending.hold(L, nullptr);
                    }
                    // Published before onEnter, so that scripts it calls already find the new
                    // controller in the pool.
                    publish(L, id, manager, next, wanted);
                    Call enter = Call::make(Call::kEnter, next, id, number, now);
                    enter.run(L, &values);
                    if (!onControllerChange.isNone()) {
                        // The listener gets the player id, the controller's name (empty if it has
                        // none) and the time. The outcome of its call is ignored, so an error in
                        // it does not stop the player's step.
                        onControllerChange.push(L);
                        if (lua_isfunction(L, -1)) {
                            lua_pushinteger(L, id);
                            lua_pushstring(L, next->name().isNull() ? "" : next->name().c_str());
                            luaPushValue(L, now);
                            protectedCall(L, 3, 0);
                        } else {
                            lua_settop(L, -2);
                        }
                    }
                }
                // onEnter or the listener may have disposed the controller. If none is left, the
                // handle is cleared so that it does not keep the old address.
                cur = current(L, id);
                if (!cur)
                    publish(L, id, manager, nullptr, wanted);
            }
            if (cur) {
                Call update = Call::make(Call::kUpdate, cur, id, number, now);
                // A failed update counts as no successor and no further pass, so the player keeps
                // his current controller if it is still alive.
                if (!update.run(L, &values))
                    update.result = {nullptr, false};
                cur = current(L, id);
                next = update.result.next;
                again = update.result.again;
                if (next && next != cur) {
                    if (isHeld(next)) {
                        // Another player's (or not entered) controller: entering it twice
                        // would destroy it twice.
                        next = nullptr;
                        again = false;
                    } else {
                        m_pending.hold(L, next);
                    }
                }
            }
        }

        // next differs from cur here when an update named a successor without asking for another
        // pass, or when the passes ran out before it could be entered.
        if (next && next != cur)
            next = m_pending.alive(L);
        CIdSet* stay = static_cast<CIdSet*>(m_values.fetch(L, kStayInCurrentSet));
        CIdSet* prefer = static_cast<CIdSet*>(m_values.fetch(L, kPreferCurrentSet));
        CIdSet* obey = static_cast<CIdSet*>(m_values.fetch(L, kObeySwitchingGracePeriodSet));
        const auto mark = [id](CIdSet* set, bool on) {
            if (on)
                set->insert(id);
            else
                set->remove(id);
        };
        // The flags are read from next before it may be destroyed below. A successor not yet
        // entered therefore already decides the player's place in the three sets, and a null next
        // takes him out of all of them.
        mark(stay, next && next->stayInCurrent);
        mark(prefer, next && next->preferCurrent);
        mark(obey, next && next->obeySwitchingGracePeriod);

        uint32_t ends = nil;
        // The successor is destroyed but its name is published. If "a" names "b" without another
        // pass, the handle keeps "a" and the record says "b", so unless the selection changes it,
        // the next update creates "b" afresh and exits "a".
        if (next && next != cur) {
            ends = nameIdOf(L, next);
            destroy(L, m_pending, id, &values, now);
        } else if (cur) {
            ends = nameIdOf(L, cur);
        }
        // The controller is asked for again because the onDestroy above may have disposed it.
        // Publishing the name the player ends with is what lets a selection result of "nil" keep
        // him on it.
        publish(L, id, manager, current(L, id), ends);
    }
}

void CControllerUpdateProcess::disposeAll(lua_State* L)
{
    // No script values are passed, so onDestroy gets a null object. The pending controller goes
    // last, with 128 as the id that belongs to no player.
    for (int32_t id = 0; id < 128; ++id)
        destroy(L, m_current[id], uint8_t(id), nullptr, Time{});
    destroy(L, m_pending, 128, nullptr, Time{});
}

void CControllerUpdateProcess::luaDispose(lua_State* L)
{
    // During an update the loop still uses the controllers and holds that this would destroy.
    if (m_updating)
        luaL_error(L, "CControllerUpdateProcess: dispose while update runs");
    disposeAll(L);
    // The pool is optional here: with the slot unset or nil there are no records to clear.
    // Otherwise clearing it removes handles that would still have the addresses of the deleted
    // controllers.
    if (m_values[kControllerPool].isNone())
        return;
    m_values[kControllerPool].push(L);
    const bool set = !lua_isnil(L, -1);
    lua_settop(L, -2);
    if (set)
        static_cast<CIdPool*>(m_values.fetch(L, kControllerPool))->clear();
}

// ---------------------------------------------------------------- Lua class "CControllerUpdateProcess"

paLuaClassInfo g_CControllerUpdateProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCControllerUpdateProcess, g_CControllerUpdateProcessRegistration);

namespace {

// update(players, id manager, gamers, table, guid manager, second table,
// re-enter, state, objects, number, now, requests)
void controllerUpdate(CControllerUpdateProcess& process, lua_State* L, CIdList* players, CIdManager* manager,
                      paLuaAny gamers, paLuaAny table, paLuaAny guidManager, paLuaAny secondTable, bool reenter,
                      paLuaAny state, paLuaAny objects, float number, Time now, paLuaAny requests)
{
    // What is passed on are stack indices, valid while this call's arguments stay in place. Their
    // order here must follow the fields of Values.
    CControllerUpdateProcess::Values values{gamers.index, table.index, guidManager.index, secondTable.index,
                                            state.index,  objects.index, requests.index};
    // Copies: the controllers are scripts, which may change or drop them.
    const CIdList list = *players;
    process.luaUpdate(L, list, *manager, values, reenter, number, now);
}

void controllerDispose(CControllerUpdateProcess& process, lua_State* L) { process.luaDispose(L); }

paLuaOptional<paLuaRef> controllerChange(const CControllerUpdateProcess& process)
{
    // Without a listener an empty optional is returned in place of an unset reference.
    if (process.onControllerChange.isNone())
        return {};
    return {process.onControllerChange, true};
}

void setControllerChange(CControllerUpdateProcess& process, lua_State* L, paLuaOptional<paLuaFunction> function)
{
    // The old listener is released first, so passing no function simply leaves none installed.
    process.onControllerChange.release();
    process.onControllerChange = paLuaRef();
    if (function.present)
        process.onControllerChange.assignFromStack(L, function.value.index());
}

} // namespace

void luaRegisterCControllerUpdateProcess(paLuaTableScope& scope)
{
    using P = CControllerUpdateProcess; // the class TV_PROCESS_SLOT binds
    // The record and set classes named by the slots are bound before the class that uses them.
    luaRunClassRegistration(scope, g_CGamerContextRegistration);
    luaRunClassRegistration(scope, g_CControllerHandleRegistration);
    luaRunClassRegistration(scope, g_CPermanentNameRegistration);
    luaRunClassRegistration(scope, g_CIdSetRegistration);
    luaBeginClass<P>(scope, "CControllerUpdateProcess")
        .ownedConstructor<>()
        TV_PROCESS_SLOT("gamerContextPool", P::kGamerContextPool)
        TV_PROCESS_SLOT("authoritySet", P::kAuthoritySet)
        TV_PROCESS_SLOT("stayInCurrentSet", P::kStayInCurrentSet)
        TV_PROCESS_SLOT("preferCurrentSet", P::kPreferCurrentSet)
        TV_PROCESS_SLOT("obeySwitchingGracePeriodSet", P::kObeySwitchingGracePeriodSet)
        TV_PROCESS_SLOT("controllerPool", P::kControllerPool)
        TV_PROCESS_SLOT("controllerNamePool", P::kControllerNamePool)
        .property("onControllerChange", &controllerChange, &setControllerChange)
        .method("update", &controllerUpdate)
        .method("dispose", &controllerDispose);
}
