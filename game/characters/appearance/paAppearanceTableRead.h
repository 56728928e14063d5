#pragma once
// Typed reads of one key of a data table for the appearance readers: a
// missing key answers false, a present one of the wrong type or out of range
// is a Lua error naming the table (`what`) and the key.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>

namespace paAppearanceRead
{

// The key's whole number from lo to hi.
bool integer(lua_State* L, int table, const char* key, lua_Integer lo, lua_Integer hi, const char* what,
             lua_Integer& out);
bool boolean(lua_State* L, int table, const char* key, const char* what, bool& out);
// The text stays valid while the table holds it.
bool text(lua_State* L, int table, const char* key, const char* what, const char*& out, size_t& length);
// Pushes the key's table and answers true; nil pushes nothing.
bool pushTable(lua_State* L, int table, const char* key, const char* what);
// The element count of the array at `table`, at most `limit`, else the error.
int32_t arrayLength(lua_State* L, int table, int32_t limit, const char* what);

} // namespace paAppearanceRead
