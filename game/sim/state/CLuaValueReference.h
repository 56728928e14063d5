#pragma once
// A counted holder of a plain Lua value (a script table), so that a game
// state's reference map can keep it: pushing it pushes the value. It has no
// Lua value of its own, so its last reference destroys it.
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/ids/CGuid.h"

class CGameEntityManager;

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

// A script table a context keeps in a game state under its guid (an action,
// a rule state). Holds the table at index under guid, releasing what *held
// named, and sets *held; the zero guid (argument guidArg; it names no `what`)
// or a table that cannot travel with the state is a Lua error, and nothing
// changes.
void luaHoldStateTable(lua_State* L, CGameEntityManager* state, CGuid* held, CGuid guid, int guidArg, int index,
                       const char* what);
// Pushes the table the state holds under guid: 1, or 0 when it holds none.
int luaPushStateTable(lua_State* L, const CGameEntityManager& state, CGuid guid);
// Releases the state's reference under a non-zero *held and zeroes it.
void releaseStateTable(CGameEntityManager& state, CGuid* held);
