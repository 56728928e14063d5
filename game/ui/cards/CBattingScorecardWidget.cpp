/*
 * Draws a cricket batting card as layers on each update: column bands, tints for the not-out rows,
 * then the texts. Other code fills the rows through clearRows and addRow, and can shorten names
 * with fitNameText before storing them. Scripts set the sizes, colours and font, and positions are
 * worked out afresh from those values every frame. Drawing waits for the atlas, while the bands
 * use the util texture.
 */
#include "game/ui/cards/CBattingScorecardWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/ui/cards/paCardDrawing.h"

CBattingScorecardWidget::CBattingScorecardWidget(CTextureDrawAide* aide) : m_aide(aide)
{
    m_columnQuad.alpha = 0.0f;
    m_tintQuad.alpha = 0.0f;
}

void CBattingScorecardWidget::dispose()
{
    releaseUiTexture(m_atlas);
    releaseUiTexture(m_util);
}

// update never draws the atlas, yet it stops when this is false, so a card whose script has not
// called loadAtlas stays blank.
bool CBattingScorecardWidget::isLoaded() const { return m_atlas && m_atlas->isLoaded(); }

void CBattingScorecardWidget::setAtlas(CTexture2* texture) { replaceUiTexture(m_atlas, texture); }

void CBattingScorecardWidget::setUtilTexture(CTexture2* texture)
{
    holdUiTexture(m_util, texture);
}

CFont* CBattingScorecardWidget::font() const
{
    return textFont.use("CBattingScorecardWidget", "textFont");
}

paString CBattingScorecardWidget::fitNameText(CFontRenderer* fonts, const char* text) const
{
    // The room is the column less its left inset: 200 wide with an inset of 10 leaves 190. The
    // measuring font is the one update draws with, so a later change of font or width calls for
    // fitting the names again.
    return trimTextVirtual(fonts, paString::fromCString(text), nameColWidth - nameOffsetX, font(), 1.0f);
}

void CBattingScorecardWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !isLoaded())
        return;
    CWidget::update(engine, dt);
    const float fade = m_fader.value;
    const float x = getX(), y = getY();
    // The sum of these widths must match totalWidth, which sets the length of the tint bands. Name
    // columns of 200 and value columns of 50 give 600 + 100 = 700 in both.
    const float widths[kColumns] = {nameColWidth, nameColWidth, nameColWidth, valueColWidth, valueColWidth};
    // The bands are as tall as all eleven rows, however many are filled, so the card keeps its
    // size as rows are added.
    drawCardBands(m_aide, m_util, m_columnQuad, x, y, float(kRows) * rowHeight, widths, m_columns.background,
                  kColumns, fade);
    // Tints have a pass of their own after the column bands and before any text, so they lie over
    // the first and under the second. With rows 30 high, the row at index 2 is tinted from y + 60.
    for (int32_t i = 0; i < getRowCount(); ++i)
        if (getRow(i).notOut)
            drawCardBand(m_aide, m_util, m_tintQuad, x, y + float(i) * rowHeight, totalWidth(), rowHeight,
                         notOutRowTintColour, fade);

    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* textFontNow = font();
    vec4 columnColours[kColumns], notOutColours[kColumns];
    for (int32_t c = 0; c < kColumns; ++c) {
        columnColours[c] = colourWithAlpha(m_columns.text[c], fade);
        // Without a colour of their own, not-out rows fall back to the column colours; the flag is
        // needed because the unset colour is all zeros and would make the text invisible.
        notOutColours[c] = notOutRowTextColourSet ? colourWithAlpha(notOutRowTextColour, fade) : columnColours[c];
    }
    for (int32_t i = 0; i < getRowCount(); ++i) {
        const Row& row = getRow(i);
        // These pointers borrow the row's own strings, so the row must not change until the texts
        // are drawn.
        const char* texts[kColumns] = {row.name.c_str(), row.bowler.c_str(), row.dismissal.c_str(), row.runs.c_str(),
                                       row.balls.c_str()};
        // The 3 counts the leading name columns, whose texts take the nameOffsetX inset; the last
        // two hold runs and balls.
        drawCardRowTexts(fonts, x, y + float(i) * rowHeight + textY, texts, widths,
                         row.notOut ? notOutColours : columnColours, kColumns, 3, nameOffsetX, textFontNow);
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CBattingScorecardWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBattingScorecardWidget, g_CBattingScorecardWidgetRegistration);

namespace {

using BattingCard = CBattingScorecardWidget;

void battingLoadAtlas(BattingCard& card, lua_State* L, CEngineServices* engine, const char* name)
{
    card.setAtlas(luaLoadUiTexture(L, engine, name, "CBattingScorecardWidget.loadAtlas"));
}

void battingSetColumnColours(BattingCard& card, lua_State* L, paLuaInteger column, const vec4& background,
                             const vec4& text)
{
    // Scripts count columns from 1 and the card from 0, so 1 to 5 become 0 to 4. setColumnColours
    // passes its index straight on, which makes this the place where a bad one is stopped.
    if (column.value < 1 || column.value > BattingCard::kColumns)
        luaL_error(L, "CBattingScorecardWidget.setColumnColours: column %d is outside 1 to 5", int(column.value));
    card.setColumnColours(int32_t(column.value - 1), background, text);
}

} // namespace

void luaRegisterCBattingScorecardWidget(paLuaTableScope& scope)
{
    using W = BattingCard;
    // The base widget, the draw aide and the font are registered ahead of the class whose bindings
    // use them.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaBeginClass<W, CWidget>(scope, "CBattingScorecardWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("loadAtlas", &battingLoadAtlas)
        .method("setUtilTexture", &W::setUtilTexture)
        .method("setColumnColours", &battingSetColumnColours)
        .property("totalWidth", &W::totalWidth)
        .property("totalHeight", &W::totalHeight)
        .field("rowHeight", &W::rowHeight)
        .field("textY", &W::textY)
        .field("nameColWidth", &W::nameColWidth)
        .field("nameOffsetX", &W::nameOffsetX)
        .field("valueColWidth", &W::valueColWidth)
        .property("textFont", &luaWidgetFontOf<W, &W::textFont>, &luaSetWidgetFont<W, &W::textFont>)
        .field("notOutRowTintColour", &W::notOutRowTintColour)
        .flagged<&W::notOutRowTextColour, &W::notOutRowTextColourSet>("notOutRowTextColour");
}
