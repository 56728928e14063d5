/*
 * Lets Lua scripts create and change a colour that may be unset. Both table functions get their
 * channels from luaReadRGBTable, which raises a Lua error on a bad table, and pass them to fill.
 * They are bound as raw functions, so they work on the Lua stack themselves and return their
 * number of results.
 */
#include "engine/core/math/COptionalRGB.h"

#include "engine/core/math/CRGB.h"
#include "engine/luabind/paLuaBind.h"

#include <new>

// ---------------------------------------------------------------- Lua class "COptionalRGB"

paLuaClassInfo g_COptionalRGBClassInfo;
PA_LUA_REGISTRATION(luaRegisterCOptionalRGB, g_COptionalRGBRegistration);

namespace {

// Sets valid along with the channels, so a colour cleared by nil counts as set again after a
// table.
void fill(COptionalRGB* colour, const uint8_t channels[3])
{
    colour->r = channels[0], colour->g = channels[1], colour->b = channels[2];
    colour->valid = true;
}

// The channels are read before the instance exists, so a bad table leaves
// nothing behind.
int createFromTable(lua_State* L)
{
    uint8_t channels[3];
    luaReadRGBTable(L, 1, channels);
    fill(::new (newOwnedInstanceUserdata(L, &g_COptionalRGBClassInfo, int(sizeof(COptionalRGB)))) COptionalRGB(),
         channels);
    return 1;
}

// nil clears valid and keeps the channels; a table fills them.
int setFromTable(lua_State* L)
{
    COptionalRGB* colour = static_cast<COptionalRGB*>(luaCheckClassArgument(L, &g_COptionalRGBClassInfo, 1));
    // A missing second argument counts as nil too and clears the colour.
    if (lua_isnoneornil(L, 2)) {
        colour->valid = false;
    } else {
        // Read into a local array first, so an error on a later channel leaves the colour
        // unchanged.
        uint8_t channels[3];
        luaReadRGBTable(L, 2, channels);
        fill(colour, channels);
    }
    lua_pushboolean(L, 1);
    return 1;
}

} // namespace

void luaRegisterCOptionalRGB(paLuaTableScope& scope)
{
    luaBeginClass<COptionalRGB>(scope, "COptionalRGB")
        .ownedConstructor<>()
        .rawFunction("CreateFromTable", createFromTable)
        .rawFunction("setFromTable", setFromTable)
        .method("set", &COptionalRGB::set)
        .property("r", &COptionalRGB::getR, &COptionalRGB::setR)
        .property("g", &COptionalRGB::getG, &COptionalRGB::setG)
        .property("b", &COptionalRGB::getB, &COptionalRGB::setB)
        .property("valid", &COptionalRGB::isValid, &COptionalRGB::setValid);
}
