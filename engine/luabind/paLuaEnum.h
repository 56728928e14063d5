#pragma once
// Native enums as Lua enum classes: one userdata per enumerator, so scripts
// compare enumerators by identity. A registration builds an enum with
//     paLuaEnumBuilder e;
//     luaBeginEnum(L, e, &g_EFooClassInfo, "EFoo");
//     e.addValue(0, "A").addValue(1, "B").setCount(2);
//     e.close();
// with the namespace table on top of the stack.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct paLuaEnumBuilder {
    lua_State* L = nullptr;
    paLuaClassInfo* info = nullptr;
    int32_t count = 0;

    // __tostring, __towatch, fromInt and toInt on the enum class table (on top).
    void addMetamethods();
    paLuaEnumBuilder& addValue(int32_t value, const char* name);
    paLuaEnumBuilder& setCount(int32_t n);
    // Pops the enum class table.
    void close();
};

// Binds the enum class, stores it under `name` in the namespace table below
// the stack top and leaves the class table on top.
void luaBeginEnum(lua_State* L, paLuaEnumBuilder& builder, paLuaClassInfo* info, const char* name);

// Descriptor `push` of enums: the enumerator of the int32 at `value`, or nil.
int luaPushEnumerator(lua_State* L, const paLuaClassInfo* info, const void* value);
