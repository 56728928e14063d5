/*
 * Turns names into the permanent ids that records store and back, handling 0 before the name table
 * is asked: an id of 0 reads as absent, and an absent name, or in recordNameId an empty one, gives
 * 0.
 */
#include "game/characters/records/paRecordNames.h"

#include "engine/core/text/paPermanentNames.h"

paLuaOptional<paString> recordOptionalName(uint32_t id)
{
    paLuaOptional<paString> name;
    name.present = id != 0;
    if (name.present)
        name.value = paPermanentNames::stringOf(id);
    return name;
}

uint32_t recordOptionalNameId(lua_State* L, const paLuaOptional<paString>& name)
{
    return name.present ? paPermanentNames::luaIdOf(L, name.value.c_str(), name.value.length()) : 0;
}

uint32_t recordNameId(lua_State* L, const paString& name)
{
    return name.length() == 0 ? 0 : paPermanentNames::luaIdOf(L, name.c_str(), name.length());
}
