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

// The whole enum in one call: names[i] is the value first + i, the count is
// `count`.
void luaAddEnum(lua_State* L, paLuaClassInfo* info, const char* name, const char* const* names, int32_t count,
                int32_t first = 0);

// out[i] = table[enumerator i] for the enum's values 0 to count - 1. Each
// must be a number; otherwise a Lua error "<what> needs a number for
// <enum>.<names[i]>, got <type>", raised before anything is stored, so a
// table that lacks one changes nothing.
template <int32_t N>
void luaReadEnumKeyedNumbers(lua_State* L, int table, const paLuaClassInfo* info, const char* const (&names)[N],
                             const char* what, float (&out)[N]);
void luaReadEnumKeyedNumbers(lua_State* L, int table, const paLuaClassInfo* info, const char* const* names,
                             int32_t count, const char* what, float* read);

template <int32_t N>
void luaReadEnumKeyedNumbers(lua_State* L, int table, const paLuaClassInfo* info, const char* const (&names)[N],
                             const char* what, float (&out)[N])
{
    float read[N];
    luaReadEnumKeyedNumbers(L, table, info, names, N, what, read);
    for (int32_t i = 0; i < N; ++i)
        out[i] = read[i];
}

// Descriptor `push` of enums: the enumerator of the int32 at `value`, or nil.
int luaPushEnumerator(lua_State* L, const paLuaClassInfo* info, const void* value);
