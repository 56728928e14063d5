#pragma once
// The processes that drive the action sequences over the game-state pools,
// each step, for the objects of the list they are given, in list order:
// CSequenceProcess rebuilds a sequence when its object's action context
// changes; CAdvanceSequencePointProcess collects, per queue, the functions
// that fall due into the sequence function pool;
// CSelectUpdateMovementControllerProcess hands objects to the movement
// controller; the animate, animate-arms and update processes run what was
// collected. Pools are held as the processes' properties (paProcessSlots.h)
// and fetched again after every Lua call, since a script may move the block;
// the player animation pool's records are resolved to their objects again
// after every Lua call too, since a script may dispose or drop one. Hooks
// and closures get the object (nil in a hook when the record names none;
// the animate processes skip such an object).
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/ids/CGuid.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CGameEntityManager;
class CGameObjectManager;
class CIdList;
class CIdManager;
class CRequestList;
struct CSequenceHeldArguments;

class CSequenceProcess {
public:
    enum Slot : int32_t { kPlayerAnimationPool, kActionSequencePool, kSequenceStatePool, kSlotCount };

    CSequenceProcess();
    CSequenceProcess(const CSequenceProcess&) = delete;
    CSequenceProcess& operator=(const CSequenceProcess&) = delete;

    // params: the stack index of the table handed to the hooks; held: what
    // to check again after each hook (may be null).
    void update(lua_State* L, const CIdList& ids, const CIdManager& manager, int params, CGameEntityManager& state,
                CGameObjectManager* objects, Time time, const CSequenceHeldArguments* held = nullptr);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

private:
    paProcessSlotValues<kSlotCount> m_values;
    // The action context last seen per object.
    CGuid m_lastContext[128];
};

class CAdvanceSequencePointProcess {
public:
    enum Slot : int32_t { kActionSequencePool, kPlayerAnimationPool, kSequenceStatePool, kSequenceFunctionPool, kSlotCount };

    explicit CAdvanceSequencePointProcess(int32_t queue);
    CAdvanceSequencePointProcess(const CAdvanceSequencePointProcess&) = delete;
    CAdvanceSequencePointProcess& operator=(const CAdvanceSequencePointProcess&) = delete;

    // An object that already has a function record reuses it, its entries
    // released first.
    void update(lua_State* L, const CIdList& ids, const CIdManager& manager, CGameEntityManager& state,
                CGameObjectManager* objects, float dt, Time time, const CSequenceHeldArguments* held = nullptr);
    int32_t queue() const { return m_queue; }

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

private:
    paProcessSlotValues<kSlotCount> m_values;
    int32_t m_queue;
};

class CSelectUpdateMovementControllerProcess {
public:
    enum Slot : int32_t { kSequenceFunctionPool, kMovementControllerContextPool, kSlotCount };

    CSelectUpdateMovementControllerProcess();
    CSelectUpdateMovementControllerProcess(const CSelectUpdateMovementControllerProcess&) = delete;
    CSelectUpdateMovementControllerProcess& operator=(const CSelectUpdateMovementControllerProcess&) = delete;

    void update(lua_State* L, const CIdList& ids, CGameEntityManager& state);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

private:
    paProcessSlotValues<kSlotCount> m_values;
    CGuid m_lastContext[128];
};

// Runs the collected functions of the animate or the animate-arms queue on
// the object's player animation.
class CSequenceAnimateProcess {
public:
    enum Slot : int32_t { kSequenceFunctionPool, kPlayerAnimationPool, kSlotCount };

    // The id manager is checked, not kept.
    explicit CSequenceAnimateProcess(const CIdManager&);
    CSequenceAnimateProcess(const CSequenceAnimateProcess&) = delete;
    CSequenceAnimateProcess& operator=(const CSequenceAnimateProcess&) = delete;

    // An object whose record names no player animation (or one that is
    // gone) is skipped.
    void update(lua_State* L, const CIdList& ids, CGameEntityManager& state, Time time,
                const CSequenceHeldArguments* held = nullptr);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

private:
    paProcessSlotValues<kSlotCount> m_values;
};

class CSequenceAnimateArmsProcess : public CSequenceAnimateProcess {
public:
    using CSequenceAnimateProcess::CSequenceAnimateProcess;
};

class CSequenceUpdateProcess {
public:
    enum Slot : int32_t { kSequenceFunctionPool, kAuthoritySet, kSlotCount };

    explicit CSequenceUpdateProcess(const CIdManager&);
    CSequenceUpdateProcess(const CSequenceUpdateProcess&) = delete;
    CSequenceUpdateProcess& operator=(const CSequenceUpdateProcess&) = delete;

    void update(lua_State* L, const CIdList& ids, CGameEntityManager& state, CGameObjectManager* objects, float dt,
                Time time, CRequestList* authorityRequests, CRequestList* otherRequests,
                const CSequenceHeldArguments* held = nullptr);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CSequenceProcess, g_CSequenceProcessClassInfo);
PA_LUA_CLASS(CAdvanceSequencePointProcess, g_CAdvanceSequencePointProcessClassInfo);
PA_LUA_CLASS(CSelectUpdateMovementControllerProcess, g_CSelectUpdateMovementControllerProcessClassInfo);
PA_LUA_CLASS(CSequenceAnimateProcess, g_CSequenceAnimateProcessClassInfo);
PA_LUA_CLASS(CSequenceAnimateArmsProcess, g_CSequenceAnimateArmsProcessClassInfo);
PA_LUA_CLASS(CSequenceUpdateProcess, g_CSequenceUpdateProcessClassInfo);
extern int32_t g_CSequenceProcessesRegistration;
// The six sequence processes.
void luaRegisterCSequenceProcesses(paLuaTableScope& scope);
