#pragma once
// The held values of a simulation process: each property is a Lua value the
// process keeps (so it lives as long as it is set) and checks again at every
// update, since a view into a game-state block dies when the block moves.
// A slot holds either a pool of a given element class or an instance of a
// plain class.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdint>

class CIdPool;

struct paProcessSlot {
    const char* name;
    const paLuaClassInfo* element; // the pool's element class, or null
    const paLuaClassInfo* plain;   // the class itself when not a pool
};

// The value at index as the slot's pool or class, or null.
void* paProcessSlotValue(lua_State* L, const paProcessSlot& slot, int index);
// Stores the value at index (nil clears); another value is a Lua error
// naming the process and the slot.
void paProcessSetSlot(lua_State* L, const char* process, const paProcessSlot& slot, paLuaRef& held, int index);
// The held value's native object; unset, or a view that went with its
// block, is a Lua error.
void* paProcessFetchSlot(lua_State* L, const char* process, const paProcessSlot& slot, const paLuaRef& held);

// The held pool (a pool slot's value) with its header checked against the
// pool's own bytes for recordSize-byte records (luaCheckIdPoolRoom): a
// header that does not fit is a Lua error, so the pool's size can be
// believed.
CIdPool* paProcessFetchPool(lua_State* L, const char* process, const paProcessSlot& slot, const paLuaRef& held,
                            int32_t recordSize);

// A process's N held values under its name, slots[i] describing value i:
// what the process's luaGet and luaSet (bound by TV_PROCESS_SLOT) forward to,
// and the native objects an update fetches. Released with the process.
template <int32_t N>
class paProcessSlotValues {
public:
    paProcessSlotValues(const char* process, const paProcessSlot* slots) : m_process(process), m_slots(slots) {}
    ~paProcessSlotValues()
    {
        for (paLuaRef& value : m_values)
            value.release();
    }
    paProcessSlotValues(const paProcessSlotValues&) = delete;
    paProcessSlotValues& operator=(const paProcessSlotValues&) = delete;

    const paLuaRef& operator[](int32_t slot) const { return m_values[slot]; }
    // Pushes the held value: 1.
    int get(lua_State* L, int32_t slot)
    {
        m_values[slot].push(L);
        return 1;
    }
    void set(lua_State* L, int32_t slot, int index)
    {
        paProcessSetSlot(L, m_process, m_slots[slot], m_values[slot], index);
    }
    void* fetch(lua_State* L, int32_t slot) const
    {
        return paProcessFetchSlot(L, m_process, m_slots[slot], m_values[slot]);
    }
    CIdPool* fetchPool(lua_State* L, int32_t slot, int32_t recordSize) const
    {
        return paProcessFetchPool(L, m_process, m_slots[slot], m_values[slot], recordSize);
    }
    void fetchAll(lua_State* L, void* (&objects)[N]) const
    {
        for (int32_t slot = 0; slot < N; ++slot)
            objects[slot] = fetch(L, slot);
    }

private:
    paLuaRef m_values[N];
    const char* m_process;
    const paProcessSlot* m_slots;
};
