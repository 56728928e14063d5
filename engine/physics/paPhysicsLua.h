#pragma once
// The physics bindings' Lua error: printf formatting (which Lua's own
// formatter lacks for widths and 64-bit values), raised as a Lua error.
struct lua_State;

[[noreturn]] void physicsLuaError(lua_State* L, const char* format, ...) __attribute__((format(printf, 2, 3)));
