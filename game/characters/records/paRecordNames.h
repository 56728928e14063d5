#pragma once
// Names in the per-player game-state records: permanent name ids
// (paPermanentNames), since the records are copied and hashed as bytes; an
// id is a function of the text, the same on every machine. Id 0 is an absent
// name; a present name may be the empty text.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaMarshal.h"

#include <cstdint>

// The Lua form of an optional name: the text, or absent for 0.
paLuaOptional<paString> recordOptionalName(uint32_t id);
// The id of an optional name: 0 when absent. Names come from scripts and
// data: a name whose id another text holds raises a Lua error naming both.
uint32_t recordOptionalNameId(lua_State* L, const paLuaOptional<paString>& name);
// The id of a name that is always there: 0 for the empty text, so that an
// unset name has one form in the record's bytes.
uint32_t recordNameId(lua_State* L, const paString& name);
