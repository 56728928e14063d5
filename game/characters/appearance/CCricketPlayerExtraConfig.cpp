/*
 * Exposes the player's extra record to Lua: the two names pass through small getters and setters,
 * since they are held as paString and read as plain text, while the three numbers bind straight to
 * their members.
 */
#include "game/characters/appearance/CCricketPlayerExtraConfig.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CCricketPlayerExtraConfigClassInfo;

namespace
{
using Extra = CCricketPlayerExtraConfig;

// Written names are interned; writing the same text again keeps one reference.
const char* playerName(const Extra& extra) { return extra.shirtPlayerName.c_str(); }
void setPlayerName(Extra& extra, paString name) { extra.shirtPlayerName = name; }
const char* teamName(const Extra& extra) { return extra.shirtTeamName.c_str(); }
void setTeamName(Extra& extra, paString name) { extra.shirtTeamName = name; }
} // namespace

void luaRegisterCCricketPlayerExtraConfig(paLuaTableScope& scope)
{
    // Scripts find each property by its quoted name, so renaming a C++ member must leave these
    // strings alone.
    luaBeginClass<Extra>(scope, "CCricketPlayerExtraConfig")
        .ownedConstructor<>()
        .ownedCopies()
        .property("shirtPlayerName", &playerName, &setPlayerName)
        .property("shirtTeamName", &teamName, &setTeamName)
        .field("shirtNumber", &Extra::shirtNumber)
        .field("age", &Extra::age)
        .field("heightScale", &Extra::heightScale);
}
