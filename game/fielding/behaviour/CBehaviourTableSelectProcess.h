#pragma once
// Gives every umpire the umpire table, then every player the human table
// when a gamer controls it and the AI table otherwise (an id in both lists
// ends with a player's table). Handles name a table by its place in the
// behaviour table pool (CBehaviourTableHandle), so the process also holds
// the pool its three tables belong to.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CIdList;
class CIdManager;

class CBehaviourTableSelectProcess {
public:
    enum Slot : int32_t {
        kUmpireTable,
        kHumanTable,
        kAiTable,
        kGamerContextPool,
        kBehaviourTableHandlePool,
        kBehaviourTablePool,
        kSlotCount,
    };

    explicit CBehaviourTableSelectProcess(CIdManager* checked);

    // A table that is not an item in use of behaviourTablePool is a Lua
    // error; a player without a handle or a gamer context is skipped.
    void luaUpdate(lua_State* L, const CIdList& players, const CIdList& umpires);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CBehaviourTableSelectProcess, g_CBehaviourTableSelectProcessClassInfo);
extern int32_t g_CBehaviourTableSelectProcessRegistration;
void luaRegisterCBehaviourTableSelectProcess(paLuaTableScope& scope);
