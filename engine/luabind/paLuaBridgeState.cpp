#include "engine/luabind/paLuaBridgeState.h"

#include <lua.hpp>

#include <cstring>

paLuaBridgeState* g_luaBridgeState = nullptr;

template <int N>
int paLuaSlotStack<N>::take(lua_State* L, const char* fullMessage)
{
    if (inUse == N) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        // Scripts fill the tables by holding values: a Lua error for them
        // (outside every protected call it still ends in the panic's stop).
        if (inUse == N)
            luaL_error(L, fullMessage, N);
    }
    const int slot = free[inUse++];
    if (inUse > peak)
        peak = inUse;
    return slot;
}

template struct paLuaSlotStack<kLuaPointerCacheSlots>;
template struct paLuaSlotStack<paLuaObjectHandle::kSlotCount>;

paLuaBridgeState& luaCreateBridgeState(lua_State* L)
{
    // No metatable: Lua frees the block with the state, after the finalisers.
    void* block = lua_newuserdata(L, sizeof(paLuaBridgeState));
    lua_setfield(L, LUA_REGISTRYINDEX, "paLuaBridgeState");
    memset(block, 0, sizeof(paLuaBridgeState));
    paLuaBridgeState* state = static_cast<paLuaBridgeState*>(block);
    state->classTableRef = LUA_NOREF;
    state->pointerCacheRef = LUA_NOREF;
    state->scriptMadeRef = LUA_NOREF;
    state->boundTypeRef = LUA_NOREF;
    state->viewsRef = LUA_NOREF;
    state->handleTableRefs[0] = state->handleTableRefs[1] = LUA_NOREF;
    state->mainThread = L;
    state->cacheMap.reset();
    state->cacheSlots.reset();
    state->handleSlots.reset();
    g_luaBridgeState = state;
    return *state;
}

void luaCloseBridgedState(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, "paLuaBridgeState");
    const bool served = g_luaBridgeState && lua_touserdata(L, -1) == g_luaBridgeState;
    lua_settop(L, -2);
    lua_close(L);
    if (served)
        g_luaBridgeState = nullptr;
}
