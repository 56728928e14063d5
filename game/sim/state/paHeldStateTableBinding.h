#pragma once
// The shared binding of a plain record that holds a script table in a game
// state under its `guid` member (an action context, a rule state context);
// included only by the sources that bind such a record.
#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/CLuaValueReference.h"

// The binding of a plain record C that holds one such table under its
// `guid` member (an action context, a rule state context).
template <class C, const char* What>
struct paHeldStateTableLua {
    // set(self, guid, table, state): the table is kept by a holder made from
    // its stack slot; the guid is argument 2.
    static void set(C& context, lua_State* L, CGuid guid, paLuaTable table, CGameEntityManager* state)
    {
        luaHoldStateTable(L, state, &context.guid, guid, 2, table.index(), What);
    }
    // Hand-written: no value (not nil) when nothing is held, and none for a
    // guid the state no longer holds.
    // get(self, state)
    static int get(lua_State* L)
    {
        const C* context = static_cast<const C*>(luaCheckSelf(L, paLuaClassOf<C>::info(), 1));
        return luaPushStateTable(L, *luaCheckArgument<CGameEntityManager*>(L, 2), context->guid);
    }
    // The guid, nil when zero.
    static paLuaOptional<CGuid> guid(const C& context) { return luaOptionalGuid(context.guid); }
    static void setGuid(C& context, paLuaOptional<CGuid> guid) { context.guid = guidOrZero(guid); }
};
