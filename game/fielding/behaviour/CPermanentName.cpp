/*
 * Gives scripts a text view of a record that stores just a permanent name id. Reading turns the id
 * into its text, writing and constructing turn a text into its id, and nil stands for 0 both ways.
 */
#include "game/fielding/behaviour/CPermanentName.h"

#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"

paLuaOptional<const char*> luaPermanentNameText(uint32_t id)
{
    if (id == 0)
        return {};
    return {paPermanentNames::textOf(id), true};
}

// ---------------------------------------------------------------- Lua class "CPermanentName"

paLuaClassInfo g_CPermanentNameClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPermanentName, g_CPermanentNameRegistration);

namespace {

paLuaOptional<const char*> permanentNameText(const CPermanentName& name) { return luaPermanentNameText(name.id); }

void setPermanentNameText(CPermanentName& name, lua_State* L, paLuaOptional<const char*> text)
{
    name.id = text.present ? paPermanentNames::luaIdOf(L, text.value) : 0;
}

void constructPermanentName(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    CPermanentName* name = static_cast<CPermanentName*>(storage);
    // A missing argument and an explicit nil both give 0. Anything else that is neither a string
    // nor a number raises a Lua error.
    name->id = lua_isnoneornil(L, 2) ? 0 : paPermanentNames::luaIdOf(L, luaL_checkstring(L, 2));
}

} // namespace

void luaRegisterCPermanentName(paLuaTableScope& scope)
{
    luaBeginValueClass<CPermanentName>(scope, "CPermanentName", 1, constructPermanentName)
        .property("name", &permanentNameText, &setPermanentNameText);
}
