#include "engine/luabind/paLuaHeld.h"

#include "engine/luabind/paLuaClass.h"

#include <lua.hpp>

paLuaHeldValue::~paLuaHeldValue()
{
    if (currentLuaState)
        m_ref.release();
}

void paLuaHeldValue::hold(lua_State* L, const paLuaClassInfo* info, int index)
{
    if (lua_isnoneornil(L, index)) {
        m_ref.release();
        return;
    }
    luaCheckClassArgument(L, info, index);
    m_ref.assignFromStack(L, index);
}

void paLuaHeldValue::release() { m_ref.release(); }

void* paLuaHeldValue::find(lua_State* L, const paLuaClassInfo* info) const
{
    if (!m_ref.isValid())
        return nullptr;
    m_ref.push(L);
    void* object = luaToClassInstance(L, info, -1);
    lua_pop(L, 1);
    return object;
}

void* paLuaHeldValue::check(lua_State* L, const paLuaClassInfo* info, const char* owner) const
{
    void* object = find(L, info);
    if (!object && m_ref.isValid())
        luaL_error(L, "%s: its %s was disposed", owner, info->name ? info->name : "?");
    return object;
}

namespace {
// Kept hand-written: the __gc of a plain userdata holding the native
// function; a class entry would need the closer bound as a class in every
// state a native asks this of, and states register only what they bind.
int runAtStateClose(lua_State* L)
{
    auto* atClose = static_cast<void (**)(lua_State*)>(lua_touserdata(L, 1));
    if (atClose && *atClose)
        (*atClose)(L);
    return 0;
}
} // namespace

void luaRunAtStateClose(lua_State* L, const char* key, void (*atClose)(lua_State* L))
{
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    const bool present = !lua_isnil(L, -1);
    lua_settop(L, -2);
    if (present)
        return;
    *static_cast<void (**)(lua_State*)>(lua_newuserdata(L, sizeof atClose)) = atClose;
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, runAtStateClose);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, key);
}
