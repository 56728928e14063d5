#pragma once
// The native part of a game object: a script table with an 8-bit id and a
// mask of registered types, through which native code raises the object's
// events in Lua (the script class's raiseEvent).
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaValueTypes.h"

#include <cstdint>

class CGameObject;
PA_LUA_CLASS(CGameObject, g_CGameObjectClassInfo);

class CGameObject : public paLuaObjectHandle {
public:
    static constexpr uint8_t kNoId = 128;
    static constexpr int32_t kTypeBits = 64;

    explicit CGameObject(uint8_t id) : paLuaObjectHandle(this), m_id(id) {}
    // Managers that still list the object forget it.
    ~CGameObject() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CGameObjectClassInfo)

    // The next type bit, process-wide: the n-th call (0-based) gives bit n;
    // past the 64th, the empty mask.
    static CBitMask64 registerType();
    static void resetTypeCounterForTests();

    uint8_t id() const { return m_id; }
    uint64_t typeMask() const { return m_typeMask; }
    void addTypeMask(CBitMask64 mask) { m_typeMask |= mask.bits; }
    bool isType(CBitMask64 mask) const { return (m_typeMask & mask.bits) != 0; }

    // Pushes self.raiseEvent, self and the event name; the caller pushes
    // its arguments and calls callRaiseEvent with their count.
    void pushRaiseEvent(lua_State* L, const char* eventName);
    static void callRaiseEvent(lua_State* L, int argumentCount);
    void activate(lua_State* L);
    void deactivate(lua_State* L);
    // raiseEvent("onDispose", engine) with the value at engineIndex, then
    // the native part goes, unless the event ended it already; a dispose
    // from inside the event does nothing.
    void dispose(lua_State* L, int engineIndex);

    using paLuaObjectHandle::operator new;
    using paLuaObjectHandle::operator delete;

protected:
    // A native game object whose Lua value sits in the given handle table:
    // weak for one the collector deletes once scripts let go of it.
    CGameObject(uint8_t id, uint8_t table) : paLuaObjectHandle(this, table), m_id(id) {}

private:
    uint64_t m_typeMask = 0;
    uint8_t m_id;
};

extern int32_t g_CGameObjectRegistration;
void luaRegisterCGameObject(paLuaTableScope& scope);
