#include "game/sim/CLuaValueReference.h"

#include "engine/core/base/paFatal.h"

#include <lua.hpp>

CLuaValueReference::CLuaValueReference(lua_State* L, int index) : paLuaRefCountedHandle(this), m_value(L, index) {}

CLuaValueReference::~CLuaValueReference() { m_value.release(); }

void CLuaValueReference::push(lua_State* L) { m_value.push(L); }

const paLuaClassInfo* CLuaValueReference::pushClassTable(lua_State*)
{
    paFatal("CLuaValueReference: a held value has no class of its own");
    return nullptr;
}
