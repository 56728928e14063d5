#pragma once
// For the replay's binding files: a held object (a CReplayHeld member) as a
// read-write property of a bound class, which holds the script's value and
// pushes it back as given.
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "game/replay/CReplaySystem.h"

namespace paReplayBindDetail {

template <class C, CReplayHeld C::*M>
const paLuaRef& getHeld(const C& self)
{
    return (self.*M).value();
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
    builder.property(name, &paReplayBindDetail::getHeld<C, M>, &paReplayBindDetail::setHeld<C, T, M>);
}

// builder.property for a held member M that holds a pool of Element records.
template <class C, class Element, CReplayHeld C::*M>
void luaAddHeldPoolProperty(paLuaClass<C>& builder, const char* name)
{
    builder.property(name, &paReplayBindDetail::getHeld<C, M>, &paReplayBindDetail::setHeldPool<C, Element, M>);
}

// The id's record of the pool a held member holds, or null: unset, a pool
// of other records, or one whose header (which a kernel may have written)
// does not fit its bytes.
template <class T>
T* replayPoolRecord(lua_State* L, const CReplayHeld& held, uint8_t id)
{
    CIdPool* pool = static_cast<CIdPool*>(held.get<CIdPoolBase>(L));
    if (!pool)
        return nullptr;
    held.push(L);
    const bool fits = pool->fits(luaInstanceRoom(L, -1), int32_t(sizeof(T)));
    lua_settop(L, -2);
    return fits ? static_cast<T*>(pool->find(id)) : nullptr;
}
