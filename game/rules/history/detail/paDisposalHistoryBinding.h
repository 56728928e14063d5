#pragma once
// The Lua members both disposal histories share. Included only by their
// binding source files, after paLuaBind.h.
#include "engine/luabind/paLuaClass.h"
#include "game/players/records/paBlockView.h"

#include <lua.hpp>

namespace paDisposalHistoryBinding {

// Pushes an entry of the history at index 1 (nil for null); the entry's
// value keeps the history alive.
template <class H>
paLuaPushed pushEntry(lua_State* L, typename H::Entry* entry)
{
    if (!entry) {
        lua_pushnil(L);
        return paLuaPushed{1};
    }
    return paLuaPushed{luaPushBlockView(L, entry)};
}

template <class H>
bool pushHead(H& history, const typename H::Entry& entry)
{
    history.pushHead(entry);
    return true;
}
template <class H>
paLuaPushed head(H& history, lua_State* L)
{
    return pushEntry<H>(L, history.newest());
}
template <class H>
paLuaPushed getEntry(H& history, lua_State* L, paLuaInteger i)
{
    if (i.value < 0 || i.value >= history.count())
        luaL_error(L, "getEntry: %d is not an entry (the history holds %d, from 0)", int(i.value), history.count());
    return pushEntry<H>(L, history.entry(int32_t(i.value)));
}
template <class H>
paLuaPushed getEntryById(H& history, lua_State* L, int32_t id)
{
    return pushEntry<H>(L, history.findById(id));
}
template <class H>
int32_t count(const H& history)
{
    return history.count();
}
template <class H>
void reset(H& history)
{
    history.reset();
}

// Made by scripts; pushHead, head, getEntry, getEntryById, count, reset
// (for the builder's entries).
template <class H>
void entries(paLuaClass<H>& history)
{
    history.template ownedConstructor<>()
        .method("pushHead", &pushHead<H>)
        .property("head", &head<H>)
        .method("getEntry", &getEntry<H>)
        .method("getEntryById", &getEntryById<H>)
        .property("count", &count<H>)
        .method("reset", &reset<H>);
}

} // namespace paDisposalHistoryBinding
