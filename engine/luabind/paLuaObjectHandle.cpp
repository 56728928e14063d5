#include "engine/luabind/paLuaObjectHandle.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/luabind/paLuaWatched.h"

namespace {
// Not a Lua function: takes a slot of the handle tables.
int takeSharedSlot(lua_State* L)
{
    return luaBridge().handleSlots.take(L, "Lua handle slots are exhausted: %d native objects have Lua values at once");
}

void returnSharedSlot(int slot) { luaBridge().handleSlots.give(slot); }

inline void pushHandleTable(lua_State* L, uint8_t table)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, luaBridge().handleTableRefs[table]);
}

// Slots are 0-based; Lua arrays start at 1.
inline int tableIndex(uint16_t slot) { return int(slot) + 1; }

// The userdata block that carries the object's pointer for the value at
// `index` (the value itself, or a table's __cinstance), when collecting it
// releases the handle. Only such a block is remembered by the handle: one
// without that __gc could be freed without the handle knowing.
void* releasingUserdata(lua_State* L, int index)
{
    const int top = lua_gettop(L);
    if (index < 0)
        index = top + index + 1;
    if (lua_type(L, index) == LUA_TTABLE) {
        lua_getfield(L, index, "__cinstance");
        index = lua_gettop(L);
    }
    void* block = nullptr;
    if (lua_type(L, index) == LUA_TUSERDATA && lua_getmetatable(L, index)) {
        lua_pushliteral(L, "__gc");
        lua_rawget(L, -2);
        if (lua_tocfunction(L, -1) == luaGcReleasePooledHandle)
            block = lua_touserdata(L, index);
    }
    lua_settop(L, top);
    return block;
}

// Clears the native pointer of a dead value so that using it fails the class check.
inline void kill(void* block)
{
    if (block)
        static_cast<void**>(block)[0] = nullptr;
}
}

void luaCreateHandleTables(lua_State* L)
{
    lua_createtable(L, paLuaObjectHandle::kSlotCount, 0);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    luaBridge().handleTableRefs[paLuaObjectHandle::kWeakTable] = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_createtable(L, paLuaObjectHandle::kSlotCount, 0);
    luaBridge().handleTableRefs[paLuaObjectHandle::kStrongTable] = luaL_ref(L, LUA_REGISTRYINDEX);
}

int luaSharedSlotsInUse() { return luaBridge().handleSlots.inUse; }
int luaSharedSlotsPeak() { return luaBridge().handleSlots.peak; }

void* paLuaObjectHandle::operator new(size_t size) { return paAllocObject(size, nullptr, "an object"); }
void paLuaObjectHandle::operator delete(void* block) { paFree(block); }

paLuaObjectHandle::~paLuaObjectHandle()
{
    paLuaWatchedPointer::forget(m_nativePointer);
    if (m_slot == kNoSlot)
        return;
    lua_State* L = currentLuaState;
    if (L) {
        pushHandleTable(L, m_table);
        const int handles = lua_gettop(L);
        if (!m_userdata) {
            lua_rawgeti(L, handles, tableIndex(m_slot));
            if (lua_type(L, -1) == LUA_TTABLE)
                lua_getfield(L, -1, "__cinstance");
            if (lua_type(L, -1) == LUA_TUSERDATA)
                kill(lua_touserdata(L, -1));
            lua_settop(L, handles);
        }
        lua_pushnil(L);
        lua_rawseti(L, -2, tableIndex(m_slot));
        lua_settop(L, -2);
    }
    // Also reaches a value the weak table already dropped whose finaliser is pending.
    kill(m_userdata);
    returnSharedSlot(m_slot);
    m_slot = kNoSlot;
    m_userdata = nullptr;
}

void paLuaObjectHandle::push(lua_State* L)
{
    pushHandleTable(L, m_table);
    if (m_slot != kNoSlot) {
        lua_rawgeti(L, -1, tableIndex(m_slot));
        if (!lua_isnil(L, -1)) {
            lua_replace(L, -2);
            return;
        }
        lua_settop(L, -2);
        // The weak table dropped a value whose finaliser has not run yet: that
        // value is given up (its finaliser will see no object) and replaced.
        kill(m_userdata);
        m_userdata = nullptr;
    }
    // The slot first: running out raises before anything is made.
    if (m_slot == kNoSlot)
        m_slot = uint16_t(takeSharedSlot(L));
    const paLuaClassInfo* info = pushClassTable(L);
    void** words = static_cast<void**>(lua_newuserdata(L, 2 * sizeof(void*)));
    words[0] = m_nativePointer;
    words[1] = const_cast<paLuaClassInfo*>(info);
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_replace(L, -2);
    m_userdata = releasingUserdata(L, -1);
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, tableIndex(m_slot));
    lua_replace(L, -2);
}

void paLuaObjectHandle::adoptTop(lua_State* L)
{
    void* userdata = releasingUserdata(L, lua_gettop(L));
    if (m_slot != kNoSlot && m_userdata != userdata)
        kill(m_userdata); // the value it had before is dead now
    pushHandleTable(L, m_table);
    if (m_slot == kNoSlot)
        m_slot = uint16_t(takeSharedSlot(L));
    m_userdata = userdata;
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, tableIndex(m_slot));
    lua_settop(L, -2);
}

void paLuaObjectHandle::adoptTopCallback(lua_State* L, const paLuaClassInfo*, void* object)
{
    static_cast<paLuaObjectHandle*>(object)->adoptTop(L);
}

void paLuaObjectHandle::bindToTable(const paLuaTable& table, const paLuaClassInfo* info)
{
    lua_State* L = table.state();
    newPointerUserdata(L, m_nativePointer, info, 0);
    lua_setfield(L, table.index(), "__cinstance");
    lua_pushvalue(L, table.index());
    adoptTop(L);
    lua_settop(L, -2);
}

void paLuaObjectHandle::setTable(uint8_t table)
{
    if (m_slot != kNoSlot && table != m_table) {
        lua_State* L = currentLuaState;
        pushHandleTable(L, m_table);
        pushHandleTable(L, table);
        lua_rawgeti(L, -2, tableIndex(m_slot));
        lua_rawseti(L, -2, tableIndex(m_slot));
        lua_pushnil(L);
        lua_rawseti(L, -3, tableIndex(m_slot));
        lua_settop(L, -3);
    }
    m_table = table;
}

void luaDisposeScriptHandle(lua_State* L, paLuaObjectHandle* handle, const char* className)
{
    if (handle->table() == paLuaObjectHandle::kStrongTable)
        luaL_error(L, "%s: this object belongs to its native owner, which disposes it", className);
    delete handle;
}

void paLuaObjectHandle::releaseSlot()
{
    if (m_slot != kNoSlot) {
        returnSharedSlot(m_slot);
        m_slot = kNoSlot;
    }
    m_userdata = nullptr;
    if (m_table == kWeakTable)
        delete this;
}

void paLuaRefCountedHandle::addRef() { setTable(kStrongTable); }

bool paLuaRefCountedHandle::release()
{
    setTable(kWeakTable);
    return slot() == kNoSlot;
}

void paLuaRefCountedHandle::destroy() { delete this; }

void paLuaRefCountedHandle::hold()
{
    if (m_useCount == 0)
        addRef();
    ++m_useCount;
}

void paLuaRefCountedHandle::drop()
{
    if (--m_useCount == 0 && release())
        destroy();
}

int luaPushObjectHandle(lua_State* L, paLuaObjectHandle* handle)
{
    if (!handle)
        lua_pushnil(L);
    else
        handle->push(L);
    return 1;
}

int luaPushObjectHandleCallback(lua_State* L, const paLuaClassInfo*, const void* object)
{
    return luaPushObjectHandle(L, static_cast<paLuaObjectHandle*>(const_cast<void*>(object)));
}

// Hand-written: the bridge's own __gc of handle classes.
int luaGcReleasePooledHandle(lua_State* L)
{
    paLuaObjectHandle* handle = static_cast<paLuaObjectHandle*>(luaTakeFinalisedObject(L));
    if (!handle)
        return 0;
    // Called by a script, the value still sits in the handle's slot; it is
    // dead now, so the slot lets it go before it is handed back.
    if (handle->slot() != paLuaObjectHandle::kNoSlot) {
        pushHandleTable(L, handle->table());
        lua_rawgeti(L, -1, tableIndex(handle->slot()));
        if (lua_rawequal(L, -1, 1)) {
            lua_pushnil(L);
            lua_rawseti(L, -3, tableIndex(handle->slot()));
        }
        lua_settop(L, -3);
    }
    handle->releaseSlot();
    return 0;
}

const paLuaClassInfo* luaPushHandleClassTable(lua_State* L, const paLuaClassInfo* info)
{
    luaPushClassMetatable(info, L);
    return info;
}
