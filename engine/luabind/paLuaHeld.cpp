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
