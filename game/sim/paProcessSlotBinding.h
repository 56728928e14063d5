#pragma once
// The script side of a process's held values (paProcessSlots.h): each slot is
// a property whose setter stores the value and whose raw getter gives the
// held value back. Included only where a process class is bound.
#include "engine/luabind/paLuaBind.h"

#include <cstdint>

template <class P>
bool luaProcessSlotNoValue(const P&)
{
    return false;
}

template <class P, int32_t Slot>
void luaSetProcessSlot(P& process, lua_State* L, const paLuaRef& value)
{
    value.push(L);
    process.luaSet(L, Slot, lua_gettop(L));
    lua_settop(L, -2);
}

// One slot's entries in a class builder, for the process class P in scope:
// the typed setter with a placeholder getter, then the getter that pushes
// the held value replaces the placeholder.
#define TV_PROCESS_SLOT(name, slot) \
    .property(name, &luaProcessSlotNoValue<P>, &luaSetProcessSlot<P, slot>).rawProperty(name, &P::luaGetSlot<slot>)
