#include "game/sim/state/paProcessSlots.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaClass.h"

void* paProcessSlotValue(lua_State* L, const paProcessSlot& slot, int index)
{
    if (slot.plain)
        return luaToClassInstance(L, slot.plain, index);
    const paLuaClassInfo* pool = luaUserdataClass(L, index);
    if (!pool || pool->elementClass != slot.element)
        return nullptr;
    return luaToClassInstance(L, pool, index);
}

void paProcessSetSlot(lua_State* L, const char* process, const paProcessSlot& slot, paLuaRef& held, int index)
{
    if (!lua_isnil(L, index) && !paProcessSlotValue(L, slot, index))
        luaL_error(L, "%s: %s must be a %s%s", process, slot.name, slot.plain ? slot.plain->name : slot.element->name,
                   slot.plain ? "" : " pool");
    held.assignFromStack(L, index);
}

void* paProcessFetchSlot(lua_State* L, const char* process, const paProcessSlot& slot, const paLuaRef& held)
{
    if (held.isNone())
        luaL_error(L, "%s: %s is not set", process, slot.name);
    held.push(L);
    const int top = lua_gettop(L);
    if (lua_isnil(L, top))
        luaL_error(L, "%s: %s is not set", process, slot.name);
    void* value = paProcessSlotValue(L, slot, top);
    if (!value) {
        // A dead view or a finalised object: its class's own error.
        const paLuaClassInfo* info = slot.plain ? slot.plain : luaUserdataClass(L, top);
        if (info)
            luaCheckClassArgument(L, info, top);
        luaL_error(L, "%s: %s no longer holds a value", process, slot.name);
    }
    lua_settop(L, top - 1);
    return value;
}

CIdPool* paProcessFetchPool(lua_State* L, const char* process, const paProcessSlot& slot, const paLuaRef& held,
                            int32_t recordSize)
{
    auto* pool = static_cast<CIdPool*>(paProcessFetchSlot(L, process, slot, held));
    held.push(L);
    luaCheckIdPoolRoom(L, -1, pool, recordSize);
    lua_settop(L, -2);
    return pool;
}
