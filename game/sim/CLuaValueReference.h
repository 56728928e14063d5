#pragma once
// A counted holder of a plain Lua value (a script table), so that a game
// state's reference map can keep it: pushing it pushes the value. It has no
// Lua value of its own, so its last reference destroys it.
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaTable.h"

class CLuaValueReference : public paLuaRefCountedHandle {
public:
    // Holds the value at index (a registry reference of its own).
    CLuaValueReference(lua_State* L, int index);
    ~CLuaValueReference() override;

    void push(lua_State* L) override;
    // Never asked: the holder is never a Lua value itself.
    const paLuaClassInfo* pushClassTable(lua_State* L) override;

    using paLuaObjectHandle::operator new;
    using paLuaObjectHandle::operator delete;

private:
    paLuaRef m_value;
};
