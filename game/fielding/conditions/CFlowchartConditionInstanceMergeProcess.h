#pragma once
// Joins the players' and the umpires' condition masks into the one pool
// that controller selection reads: every entry of the player pool, then
// every entry of the umpire pool, is copied over the combined pool's entry
// of its id, inserted when missing (in the id manager's order); an id in
// both ends with the umpire mask, and other ids keep theirs. The copy is
// the id-pool merge ("paIdPoolMerge_job_"'s kernel) run on the calling
// thread, the combined pool its own base.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

struct paLuaAny;

class CFlowchartConditionInstanceMergeProcess {
public:
    // ORDER: the properties; kManager is the id manager the constructor kept.
    enum Slot : int32_t {
        kPlayerFlowchartConditionInstancePool,
        kUmpireFlowchartConditionInstancePool,
        kFlowchartConditionInstancePool,
        kManager,
        kSlotCount
    };

    // Keeps the CIdManager argument (a Lua error when it is none).
    CFlowchartConditionInstanceMergeProcess(lua_State* L, const paLuaAny& manager);

    // A Lua error, with the merge's reason, when the pools do not fit
    // together (other records, or more ids than the combined pool holds).
    void luaUpdate(lua_State* L);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CFlowchartConditionInstanceMergeProcess, g_CFlowchartConditionInstanceMergeProcessClassInfo);
// Binds "CFlowchartConditionInstanceMergeProcess" (CIdManager): the three
// pool properties and update().
extern int32_t g_CFlowchartConditionInstanceMergeProcessRegistration;
void luaRegisterCFlowchartConditionInstanceMergeProcess(paLuaTableScope& scope);
