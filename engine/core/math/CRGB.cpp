/*
 * Reads a colour from a Lua table and binds the plain three-channel colour class to Lua. Creating
 * from a table and setting from one both go through luaReadRGBTable, which either fills all three
 * channels or leaves through a Lua error.
 */
#include "engine/core/math/CRGB.h"

#include "engine/luabind/paLuaBind.h"

#include <new>

void luaReadRGBTable(lua_State* L, int index, uint8_t channels[3])
{
    luaL_checktype(L, index, LUA_TTABLE);
    // The "r" field alone picks the form: {g = 5, b = 6} has none, so it is read by position and
    // fails at entry 1 with "got nil".
    lua_getfield(L, index, "r");
    const bool named = !lua_isnil(L, -1);
    lua_settop(L, -2);
    static const char* const kNames[3] = {"r", "g", "b"};
    for (int i = 0; i < 3; ++i) {
        if (named)
            lua_getfield(L, index, kNames[i]);
        else
            lua_rawgeti(L, index, i + 1);
        // lua_isnumber also accepts strings that convert to a number, so "12" is read as 12.
        if (!lua_isnumber(L, -1)) {
            const char* got = luaL_typename(L, -1);
            if (named)
                luaL_argerror(L, index, lua_pushfstring(L, "channel %s must be a number, got %s", kNames[i], got));
            // luaL_argerror does not return, so only the positional form gets here.
            luaL_argerror(L, index, lua_pushfstring(L, "entry %d must be a number, got %s", i + 1, got));
        }
        // Only the low 8 bits are kept: 300 becomes 44 and -1 becomes 255.
        channels[i] = uint8_t(lua_tointeger(L, -1));
        lua_settop(L, -2);
    }
}

// ---------------------------------------------------------------- Lua class "CRGB"

paLuaClassInfo g_CRGBClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRGB, g_CRGBRegistration);

namespace {

// The channels are read before the instance exists, so a bad table leaves
// nothing behind.
int createFromTable(lua_State* L)
{
    uint8_t channels[3];
    luaReadRGBTable(L, 1, channels);
    CRGB* colour = ::new (newOwnedInstanceUserdata(L, &g_CRGBClassInfo, int(sizeof(CRGB)))) CRGB();
    colour->r = channels[0], colour->g = channels[1], colour->b = channels[2];
    return 1;
}

int setFromTable(lua_State* L)
{
    CRGB* colour = static_cast<CRGB*>(luaCheckClassArgument(L, &g_CRGBClassInfo, 1));
    uint8_t channels[3];
    // Nil is an error here, as the reader insists on a table.
    luaReadRGBTable(L, 2, channels);
    colour->r = channels[0], colour->g = channels[1], colour->b = channels[2];
    lua_pushboolean(L, 1);
    return 1;
}

} // namespace

void luaRegisterCRGB(paLuaTableScope& scope)
{
    luaBeginClass<CRGB>(scope, "CRGB")
        .ownedConstructor<>()
        .rawFunction("CreateFromTable", createFromTable)
        .rawFunction("setFromTable", setFromTable)
        .method("set", &CRGB::set)
        .property("r", &CRGB::getR, &CRGB::setR)
        .property("g", &CRGB::getG, &CRGB::setG)
        .property("b", &CRGB::getB, &CRGB::setB);
}
