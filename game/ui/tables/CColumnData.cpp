/*
 * Copies a cell's description member by member, because the texture is a counted reference: a
 * plain pointer copy would have two destructors giving back the same one. Both forms of copying
 * run through the assignment operator, which takes a new reference by way of setTexture.
 */
#include "game/ui/tables/CColumnData.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/paUiTextures.h"

// The in-class defaults have already made m_texture null here, so the assignment finds no old
// texture to give back.
CColumnData::CColumnData(const CColumnData& other) { *this = other; }

CColumnData& CColumnData::operator=(const CColumnData& other)
{
    if (this == &other)
        return *this;
    // A field added to the class must be added to this list too, or copies silently keep their old
    // value.
    w = other.w;
    text = other.text;
    centered = other.centered;
    normalY = other.normalY;
    normalX = other.normalX;
    normalColour = other.normalColour;
    highlightedX = other.highlightedX;
    highlightedColour = other.highlightedColour;
    backgroundQuad = other.backgroundQuad;
    backgroundColour = other.backgroundColour;
    setTexture(other.m_texture);
    m_normalFont.copyFrom(other.m_normalFont);
    m_highlightedFont.copyFrom(other.m_highlightedFont);
    return *this;
}

CColumnData::~CColumnData() { releaseTexture(); }

void CColumnData::setTexture(CTexture2* texture) { holdUiTexture(m_texture, texture); }

void CColumnData::releaseTexture() { releaseUiTexture(m_texture); }

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CColumnDataClassInfo;

void luaRegisterCColumnData(paLuaTableScope& scope)
{
    using C = CColumnData;
    luaRunClassRegistration(scope, g_CTexture2Registration);
    // The texture and fonts are properties, so a script's write goes through the setters that
    // manage what is held.
    luaBeginClass<C>(scope, "CColumnData")
        .ownedConstructor<>()
        .field("w", &C::w)
        .field("text", &C::text)
        .property("texture", &C::getTexture, &C::setTexture)
        .field("centered", &C::centered)
        .field("normalX", &C::normalX)
        .field("normalY", &C::normalY)
        .property("normalFont", &C::getNormalFont, &C::setNormalFont)
        .field("normalColour", &C::normalColour)
        .field("highlightedX", &C::highlightedX)
        .property("highlightedFont", &C::getHighlightedFont, &C::setHighlightedFont)
        .field("highlightedColour", &C::highlightedColour)
        .field("backgroundColour", &C::backgroundColour);
}
