#pragma once
// One cell of a multi-column menu's row, as scripts describe it: width,
// text, fonts, colours and offsets, and an optional texture that makes the
// column draw no text. A value: copies are independent, and each copy holds
// its own reference to the texture.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/paWidgetFont.h"

class CFont;
class CTexture2;
class paLuaTableScope;
class CColumnData;
PA_LUA_CLASS(CColumnData, g_CColumnDataClassInfo);

class CColumnData {
public:
    CColumnData() = default;
    CColumnData(const CColumnData& other);
    CColumnData& operator=(const CColumnData& other);
    // Gives the texture reference back.
    ~CColumnData();

    CTexture2* getTexture() const { return m_texture; }
    // Holds the texture with a reference of its own (null for none); the one
    // held before is given back.
    void setTexture(CTexture2* texture);
    // Gives the texture reference back and forgets the texture.
    void releaseTexture();

    // Null when none is set, or the one set was unloaded.
    CFont* getNormalFont() const { return m_normalFont.peek(); }
    void setNormalFont(CFont* font) { m_normalFont.reset(font); }
    CFont* getHighlightedFont() const { return m_highlightedFont.peek(); }
    void setHighlightedFont(CFont* font) { m_highlightedFont.reset(font); }
    const paWidgetFont& normalFont() const { return m_normalFont; }
    const paWidgetFont& highlightedFont() const { return m_highlightedFont; }

    float w = 0.0f; // the next column starts this far to the right
    paString text;
    bool centered = false;
    float normalY = 0.0f;      // from the row's top
    float normalX = 0.0f;      // from the column's left edge, unless centred
    vec4 normalColour{0.0f, 0.0f, 0.0f, 0.0f};
    float highlightedX = 0.0f; // further right in the highlighted row, times its highlight
    vec4 highlightedColour{0.0f, 0.0f, 0.0f, 0.0f};
    CUIQuad backgroundQuad;    // scratch quad of the column's background box
    vec4 backgroundColour{0.0f, 0.0f, 0.0f, 0.0f};

private:
    CTexture2* m_texture = nullptr; // lifetime: owns one reference, given back on replacement or destruction
    paWidgetFont m_normalFont;
    paWidgetFont m_highlightedFont;
};

// "CColumnData" (constructible, no arguments): properties w, text, texture,
// centered, normalX, normalY, normalFont, normalColour, highlightedX,
// highlightedFont, highlightedColour, backgroundColour. Run by the game
// widget hub's multi-column row.
void luaRegisterCColumnData(paLuaTableScope& scope);
