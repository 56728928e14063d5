#pragma once
// A set of fielding inputs (EFieldingInput bits) as scripts write it: a table
// of the six input names to booleans. Included only by binding files.
#include <lua.hpp>

#include <cstdint>

// Pushes a new table with every input name mapped to whether its bit is set.
void luaPushFieldingInputs(lua_State* L, uint8_t inputs);
// The inputs with the bit of every name in the table at index whose value is
// true added; false values and other keys change nothing. The table is read
// raw (no metamethod runs). Not a table: the argument error.
uint8_t luaAddFieldingInputs(lua_State* L, int index, uint8_t inputs);
