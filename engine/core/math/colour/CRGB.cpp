/*
 * Reads a colour from a Lua table into a small channel struct and binds the plain three-channel
 * colour class to Lua. luaCheckRGBTable serves as the argument check behind RGBChannels, so the
 * create and set functions take finished channels and copy them with rgbFill.
 */
#include "engine/core/math/colour/CRGB.h"

#include "engine/luabind/paLuaBind.h"

#include <new>

// Returns only when all three channels are numbers; otherwise a Lua error leaves the function.
CRGBChannels luaCheckRGBTable(lua_State* L, int index)
{
    CRGBChannels channels;
    luaL_checktype(L, index, LUA_TTABLE);
    lua_getfield(L, index, "r");
    // A table with an "r" field is read by name, any other by position: {r = 1, g = 2, b = 3} and
    // {1, 2, 3} give the same channels.
    const bool named = !lua_isnil(L, -1);
    lua_settop(L, -2);
    static const char* const kNames[3] = {"r", "g", "b"};
    for (int i = 0; i < 3; ++i) {
        if (named)
            lua_getfield(L, index, kNames[i]);
        else
            lua_rawgeti(L, index, i + 1);
        if (!lua_isnumber(L, -1)) {
            const char* got = luaL_typename(L, -1);
            if (named)
                luaL_argerror(L, index, lua_pushfstring(L, "channel %s must be a number, got %s", kNames[i], got));
            luaL_argerror(L, index, lua_pushfstring(L, "entry %d must be a number, got %s", i + 1, got));
        }
        // Keeps the low 8 bits, so 256 becomes 0.
        channels.values[i] = uint8_t(lua_tointeger(L, -1));
        // Pops the value, so each pass starts at the same stack height and the stack does not
        // grow.
        lua_settop(L, -2);
    }
    return channels;
}

// ---------------------------------------------------------------- Lua class "CRGB"

paLuaClassInfo g_CRGBClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRGB, g_CRGBRegistration);

namespace {

using RGBChannels = paLuaChecked<luaCheckRGBTable>;

void rgbFill(CRGB* colour, const CRGBChannels& channels)
{
    colour->r = channels.values[0], colour->g = channels.values[1], colour->b = channels.values[2];
}

// The channels are read before the instance exists, so a bad table leaves
// nothing behind.
paLuaOwned<CRGB> rgbCreateFromTable(RGBChannels channels)
{
    paLuaOwned<CRGB> colour;
    rgbFill(&colour.value, channels);
    return colour;
}

bool rgbSetFromTable(CRGB* colour, RGBChannels channels)
{
    rgbFill(colour, channels);
    return true;
}

} // namespace

void luaRegisterCRGB(paLuaTableScope& scope)
{
    luaBeginClass<CRGB>(scope, "CRGB")
        .ownedConstructor<>()
        .function("CreateFromTable", &rgbCreateFromTable)
        .method("setFromTable", &rgbSetFromTable)
        .method("set", &CRGB::set)
        .property("r", &CRGB::getR, &CRGB::setR)
        .property("g", &CRGB::getG, &CRGB::setG)
        .property("b", &CRGB::getB, &CRGB::setB);
}
