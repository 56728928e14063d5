#pragma once
// A fixed knowledge list as Lua sees it: a 1-based table of copies of its
// entries, each its bound value class.
#include "engine/luabind/paLuaBind.h"
#include "game/fielding/reach/CPlayerBallKnowledge.h"

#include <lua.hpp>

template <class T, int32_t N>
paLuaPushed luaPushKnowledgeList(lua_State* L, const CKnowledgeList<T, N>& list)
{
    const int32_t n = list.size();
    lua_createtable(L, n, 0);
    for (int32_t i = 0; i < n; ++i) {
        paLuaClassOf<T>::info()->push(L, paLuaClassOf<T>::info(), &list.entries[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return paLuaPushed{1};
}
