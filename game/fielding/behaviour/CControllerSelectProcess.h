#pragma once
// Chooses each listed player's wanted controller: the player's behaviour is
// looked up in his behaviour table; a controller entry names the controller,
// a flowchart entry's first matching predicate does (against his condition
// mask and current action). The result "nil" keeps the wanted name as it
// was; anything else, no match included, becomes it.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CGameEntityManager;
class CIdList;
class CIdManager;
class CIdPool;
class CBehaviourTablePool;
class paBlockPool;

class CControllerSelectProcess {
public:
    enum Slot : int32_t {
        kBehaviourTableHandlePool,
        kFlowchartConditionInstancePool,
        kBehaviourNamePool,
        kBehaviourTablePool,
        kFlowchartPool,
        kControllerNamePool,
        kSlotCount,
    };

    struct Pools {
        const CIdPool* handles;
        const CIdPool* masks;
        const CIdPool* behaviourNames;
        CBehaviourTablePool* tables;
        paBlockPool* flowcharts;
        CIdPool* controllerNames;
        const CIdPool* actionNames; // null: no player has an action
    };
    // The permanent name id "nil", reserved.
    static uint32_t nilName();

    explicit CControllerSelectProcess(CIdManager* checked);

    // A player whose behaviour name, table or entry is missing, or who has no
    // handle, mask or name record, is skipped; nothing is read from a
    // missing record. False (with the players before it done) when a wanted
    // name has no record and the pool has no room for one.
    static bool select(const Pools& pools, const CIdList& players, const CIdManager& manager);

    void luaUpdate(lua_State* L, const CIdList& players, const CIdManager& manager, const CGameEntityManager& state);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CControllerSelectProcess, g_CControllerSelectProcessClassInfo);
extern int32_t g_CControllerSelectProcessRegistration;
void luaRegisterCControllerSelectProcess(paLuaTableScope& scope);
