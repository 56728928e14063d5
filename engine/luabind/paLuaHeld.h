#pragma once
// The lifetime rule's holding reference (docs/architecture.md, "Lifetimes"):
// a native object without a userdata of its own keeps another bound object
// through the object's Lua value in the registry, which keeps it from the
// collector, and finds the native object again from that value at each use,
// so an object a script disposed (or whose block moved) is seen as gone
// rather than touched. A holder with a userdata keeps the value in its
// environment instead (luaKeepWith), which the collector traces.
//
// Releasing needs the current state (currentLuaState); a holder that may
// outlive the state lets go before it closes.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"

class paLuaHeldValue {
public:
    paLuaHeldValue() = default;
    paLuaHeldValue(const paLuaHeldValue&) = delete;
    paLuaHeldValue& operator=(const paLuaHeldValue&) = delete;
    ~paLuaHeldValue();

    // Holds the value at index as an object of the class (nil lets go);
    // anything else is the standard argument error.
    void hold(lua_State* L, const paLuaClassInfo* info, int index);
    void release();
    bool isSet() const { return m_ref.isValid(); }
    void push(lua_State* L) const { m_ref.push(L); }
    // The held object as it stands now: null when nothing is held or the
    // object was disposed or collected.
    void* find(lua_State* L, const paLuaClassInfo* info) const;
    // The same, but a held object that ended is the Lua error "<owner>: its
    // <class> was disposed".
    void* check(lua_State* L, const paLuaClassInfo* info, const char* owner) const;

private:
    paLuaRef m_ref;
};

template <class T>
class paLuaHeld {
public:
    void hold(lua_State* L, int index) { m_value.hold(L, paLuaClassOf<T>::info(), index); }
    void release() { m_value.release(); }
    bool isSet() const { return m_value.isSet(); }
    void push(lua_State* L) const { m_value.push(L); }
    T* find(lua_State* L) const { return static_cast<T*>(m_value.find(L, paLuaClassOf<T>::info())); }
    T* check(lua_State* L, const char* owner) const
    {
        return static_cast<T*>(m_value.check(L, paLuaClassOf<T>::info(), owner));
    }

private:
    paLuaHeldValue m_value;
};

// Native state tied to a Lua state's life (a registry of script creators,
// the actors a state made): `atClose` runs once when the state closes, as
// its collector finalises everything. Registering again under the same key
// does nothing. `atClose` receives the state the finaliser runs on.
void luaRunAtStateClose(lua_State* L, const char* key, void (*atClose)(lua_State* L));
