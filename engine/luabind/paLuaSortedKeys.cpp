#include "engine/luabind/paLuaSortedKeys.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>

namespace {
// A key while it is sorted: its string stays the table's key meanwhile.
struct SortedLuaKey {
    const char* chars; // null for a number
    size_t length;
    lua_Number number;
};

bool sortedLuaKeyBefore(const SortedLuaKey& a, const SortedLuaKey& b)
{
    if ((a.chars != nullptr) != (b.chars != nullptr))
        return b.chars != nullptr;
    if (!a.chars)
        return a.number < b.number;
    const int order = memcmp(a.chars, b.chars, std::min(a.length, b.length));
    return order < 0 || (order == 0 && a.length < b.length);
}
} // namespace

int32_t luaPushSortedKeys(lua_State* L, int table, const char** badType, paLuaOtherKeys others)
{
    const int top = lua_gettop(L);
    if (table < 0 && table > LUA_REGISTRYINDEX)
        table = top + table + 1;
    // One walk checks and counts, so that a bad key is the answer whatever the order.
    size_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, table)) {
        lua_settop(L, -2);
        const int type = lua_type(L, -1);
        if (type != LUA_TSTRING && type != LUA_TNUMBER) {
            if (others == paLuaOtherKeys::kSkip)
                continue;
            if (badType)
                *badType = lua_typename(L, type);
            lua_settop(L, top);
            return kLuaKeysBadType;
        }
        ++count;
    }
    // Lua's own memory: a Lua error leaves nothing behind.
    auto* keys = static_cast<SortedLuaKey*>(lua_newuserdata(L, count * sizeof(SortedLuaKey)));
    size_t filled = 0;
    // Walk order does not matter: the keys are sorted below.
    lua_pushnil(L);
    while (lua_next(L, table) && filled < count) {
        lua_settop(L, -2);
        const int type = lua_type(L, -1);
        if (type != LUA_TSTRING && type != LUA_TNUMBER)
            continue;
        SortedLuaKey& key = keys[filled++];
        key.chars = nullptr;
        key.length = 0;
        key.number = 0;
        if (type == LUA_TSTRING)
            key.chars = lua_tolstring(L, -1, &key.length);
        else
            key.number = lua_tonumber(L, -1);
    }
    lua_settop(L, top + 1);
    std::sort(keys, keys + filled, sortedLuaKeyBefore);
    lua_createtable(L, int(filled), 0);
    for (size_t i = 0; i < filled; ++i) {
        if (keys[i].chars)
            lua_pushlstring(L, keys[i].chars, keys[i].length);
        else
            lua_pushnumber(L, keys[i].number);
        lua_rawseti(L, -2, int(i + 1));
    }
    lua_remove(L, top + 1);
    return int32_t(filled);
}
