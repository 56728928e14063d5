/*
 * Lets Lua scripts create and change a colour that may be unset, through typed functions that
 * leave the Lua stack to the binding layer. The table argument is declared as a checked type built
 * on luaCheckRGBTable, so the functions receive channels already read and only copy them through
 * optionalRGBFill.
 */
#include "engine/core/math/colour/COptionalRGB.h"

#include "engine/core/math/colour/CRGB.h"
#include "engine/luabind/paLuaBind.h"

#include <new>

// ---------------------------------------------------------------- Lua class "COptionalRGB"

paLuaClassInfo g_COptionalRGBClassInfo;
PA_LUA_REGISTRATION(luaRegisterCOptionalRGB, g_COptionalRGBRegistration);

namespace {

using Channels = paLuaChecked<luaCheckRGBTable>;

// The one step that both table functions share: it sets valid with the channels, so a filled
// colour always counts as set.
void optionalRGBFill(COptionalRGB* colour, const CRGBChannels& channels)
{
    colour->r = channels.values[0], colour->g = channels.values[1], colour->b = channels.values[2];
    colour->valid = true;
}

// The channels are read before the instance exists, so a bad table leaves
// nothing behind.
paLuaOwned<COptionalRGB> createFromTable(Channels channels)
{
    // Starts with valid false; the fill below turns it true.
    paLuaOwned<COptionalRGB> colour;
    optionalRGBFill(&colour.value, channels);
    return colour;
}

// nil clears valid and keeps the channels; a table fills them.
bool setFromTable(COptionalRGB* colour, paLuaOptional<Channels> channels)
{
    if (channels.present)
        optionalRGBFill(colour, channels.value);
    else
        colour->valid = false;
    // True after clearing as well as after filling; a bad table ends in a Lua error instead.
    return true;
}

} // namespace

void luaRegisterCOptionalRGB(paLuaTableScope& scope)
{
    luaBeginClass<COptionalRGB>(scope, "COptionalRGB")
        .ownedConstructor<>()
        .function("CreateFromTable", &createFromTable)
        .method("setFromTable", &setFromTable)
        .method("set", &COptionalRGB::set)
        .property("r", &COptionalRGB::getR, &COptionalRGB::setR)
        .property("g", &COptionalRGB::getG, &COptionalRGB::setG)
        .property("b", &COptionalRGB::getB, &COptionalRGB::setB)
        .property("valid", &COptionalRGB::isValid, &COptionalRGB::setValid);
}
