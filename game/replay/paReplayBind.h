#pragma once
// For the replay's binding files: a held object (a CReplayHeld member) as a
// read-write property of a bound class, which holds the script's value and
// pushes it back. The builder's typed getters cannot push a held value, so the
// getter is a direct thunk added beside the typed setter.
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "game/replay/CReplaySystem.h"

namespace paReplayBindDetail {

template <class C>
bool placeholder(const C&)
{
    return false;
}

template <class C, CReplayHeld C::*M>
int getHeld(lua_State* L, const paLuaThunkData* data, int)
{
    C* self = static_cast<C*>(luaCheckSelf(L, data->info, 1));
    (self->*M).push(L);
    return 1;
}

template <class C, class T, CReplayHeld C::*M>
void setHeld(C& self, lua_State* L, const paLuaRef& value)
{
    value.push(L);
    const int top = lua_gettop(L);
    if (!lua_isnil(L, top) && !luaToClassInstance(L, paLuaClassOf<T>::info(), top))
        luaL_error(L, "a live %s or nil expected", paLuaClassOf<T>::info()->name);
    (self.*M).assign(L, top);
    lua_settop(L, top - 1);
}

// A pool property takes only a pool of Element records (or nil).
template <class C, class Element, CReplayHeld C::*M>
void setHeldPool(C& self, lua_State* L, const paLuaRef& value)
{
    value.push(L);
    const int top = lua_gettop(L);
    if (!lua_isnil(L, top)) {
        const paLuaClassInfo* pool =
            luaToClassInstance(L, &g_CIdPoolBaseClassInfo, top) ? luaUserdataClass(L, top) : nullptr;
        if (!pool || pool->elementClass != paLuaClassOf<Element>::info())
            luaL_error(L, "a live pool of %s or nil expected", paLuaClassOf<Element>::info()->name);
    }
    (self.*M).assign(L, top);
    lua_settop(L, top - 1);
}

} // namespace paReplayBindDetail

// builder.property for a held member M of class T.
template <class C, class T, CReplayHeld C::*M>
void luaAddHeldProperty(paLuaClass<C>& builder, const char* name)
{
    builder.property(name, &paReplayBindDetail::placeholder<C>, &paReplayBindDetail::setHeld<C, T, M>);
    const int unused = 0;
    luaAddThunk(builder.state(), paLuaThunkTable::Getters, name, &paReplayBindDetail::getHeld<C, M>, &unused,
                int(sizeof unused), builder.info());
}

// builder.property for a held member M that holds a pool of Element records.
template <class C, class Element, CReplayHeld C::*M>
void luaAddHeldPoolProperty(paLuaClass<C>& builder, const char* name)
{
    builder.property(name, &paReplayBindDetail::placeholder<C>, &paReplayBindDetail::setHeldPool<C, Element, M>);
    const int unused = 0;
    luaAddThunk(builder.state(), paLuaThunkTable::Getters, name, &paReplayBindDetail::getHeld<C, M>, &unused,
                int(sizeof unused), builder.info());
}
