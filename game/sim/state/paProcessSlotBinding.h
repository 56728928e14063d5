#pragma once
// The script side of a process's held values (paProcessSlots.h): each slot is
// a property whose setter stores the value and whose getter pushes the held
// value straight from its reference. Included only where a process class is
// bound.
#include "engine/luabind/paLuaBind.h"

#include <cstdint>

template <class P, int32_t Slot>
paLuaPushed luaGetProcessSlot(P& process, lua_State* L)
{
    return paLuaPushed{process.luaGet(L, Slot)};
}

template <class P, int32_t Slot>
void luaSetProcessSlot(P& process, lua_State* L, const paLuaRef& value)
{
    value.push(L);
    process.luaSet(L, Slot, lua_gettop(L));
    lua_settop(L, -2);
}

// One slot's entry in a class builder, for the process class P in scope.
#define TV_PROCESS_SLOT(name, slot) .property(name, &luaGetProcessSlot<P, slot>, &luaSetProcessSlot<P, slot>)
