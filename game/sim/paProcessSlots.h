#pragma once
// The held values of a simulation process: each property is a Lua value the
// process keeps (so it lives as long as it is set) and checks again at every
// update, since a view into a game-state block dies when the block moves.
// A slot holds either a pool of a given element class or an instance of a
// plain class.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdint>

struct paProcessSlot {
    const char* name;
    const paLuaClassInfo* element; // the pool's element class, or null
    const paLuaClassInfo* plain;   // the class itself when not a pool
};

// The value at index as the slot's pool or class, or null.
void* paProcessSlotValue(lua_State* L, const paProcessSlot& slot, int index);
// Stores the value at index (nil clears); another value is a Lua error
// naming the process and the slot.
void paProcessSetSlot(lua_State* L, const char* process, const paProcessSlot& slot, paLuaRef& held, int index);
// The held value's native object; unset, or a view that went with its
// block, is a Lua error.
void* paProcessFetchSlot(lua_State* L, const char* process, const paProcessSlot& slot, const paLuaRef& held);
