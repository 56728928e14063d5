#pragma once
// The knowledge records' arrays as Lua sees them: a 1-based table of copies
// of the entries, each pushed as its Lua type (a number, a vector, or its
// bound value class). The typed results have no array form.
#include "engine/luabind/paLuaBind.h"

#include <lua.hpp>

#include <cstdint>

template <class T>
void luaPushCopies(lua_State* L, const T* entries, int32_t n)
{
    lua_createtable(L, n, 0);
    for (int32_t i = 0; i < n; ++i) {
        paLuaDetail::Marshal<T>::push(L, entries[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

// A fixed knowledge list (CKnowledgeList): its entries in use.
template <class List>
paLuaPushed luaPushKnowledgeList(lua_State* L, const List& list)
{
    luaPushCopies(L, list.entries, list.size());
    return paLuaPushed{1};
}
