#pragma once
// A name held per player in game-state pools ("behaviourNamePool",
// "controllerNamePool"): the permanent name id of an interned text
// (paPermanentNames), 0 for none, so the record stays 4 bytes and copies
// as bytes.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CPermanentName {
    uint32_t id = 0;
};
static_assert(sizeof(CPermanentName) == 4, "CPermanentName is 4 bytes");

template <class T>
struct paLuaOptional;
// A permanent name id as scripts read it: its text, nil for 0 (none).
paLuaOptional<const char*> luaPermanentNameText(uint32_t id);

PA_LUA_VALUE_CLASS(CPermanentName, g_CPermanentNameClassInfo);
// Binds the value class "CPermanentName": CPermanentName(text or nil), its
// property `name` (the text, nil for none).
extern int32_t g_CPermanentNameRegistration;
void luaRegisterCPermanentName(paLuaTableScope& scope);
