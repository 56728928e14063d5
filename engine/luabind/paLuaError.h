#pragma once
// A Lua error whose message is formatted as printf formats it. luaL_error
// and lua_pushfstring know only %s %d %f %p %c and %%: a 64-bit number, %u,
// %x or %g there prints "?" and makes the later arguments read the wrong
// bits. Bindings whose message needs any of those raise it through this.
#include <lua.hpp>

// Formats into a bounded buffer (a longer message is cut), then raises it
// as luaL_error would, with the caller's position in front. Never returns;
// the int lets a lua_CFunction write `return luaErrorf(...)`.
int luaErrorf(lua_State* L, const char* format, ...) __attribute__((format(printf, 2, 3)));
