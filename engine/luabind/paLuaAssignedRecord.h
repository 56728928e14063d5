#pragma once
// A record an object reads: its own, or a script's instance of the record's
// class, held by reference while it is assigned, so that the script's later
// edits reach the object. Scripts read back the assigned instance, or a view
// of the own record (which keeps the object, argument 1, alive).
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"

template <class T>
class paLuaAssignedRecord {
public:
    paLuaAssignedRecord() = default;
    paLuaAssignedRecord(const paLuaAssignedRecord&) = delete;
    paLuaAssignedRecord& operator=(const paLuaAssignedRecord&) = delete;
    ~paLuaAssignedRecord() { m_assigned.release(); }

    T& own() { return m_own; }
    // What the object reads: the script's record while one is assigned.
    T* get() const { return m_current; }

    paLuaPushed push(lua_State* L)
    {
        if (m_assigned.isValid()) {
            m_assigned.push(L);
            return {1};
        }
        return {paLuaDetail::Arg<paLuaView<T>>::push(L, {&m_own})};
    }
    // The value at index: nil goes back to the own record; a value of
    // another class is a Lua error that changes nothing.
    void assign(lua_State* L, int index)
    {
        T* record = lua_isnil(L, index) ? &m_own
                                        : static_cast<T*>(luaCheckClassArgument(L, paLuaClassOf<T>::info(), index));
        m_assigned.release();
        if (record != &m_own)
            m_assigned.assignFromStack(L, index);
        m_current = record;
    }

private:
    T m_own;
    T* m_current = &m_own; // lifetime: m_own, or held by m_assigned
    paLuaRef m_assigned;
};
