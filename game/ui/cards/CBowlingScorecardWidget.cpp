/*
 * Draws a cricket bowling card with a name column and three value columns for overs, runs and
 * wickets. Each update paints the column bands, then a tint over each row marked active, then the
 * row texts, all scaled by the widget's fade. Rows are read as they stand at that moment, and
 * positions come from the script-set sizes, so a change shows on the next update. The util texture
 * is the one texture the card releases in dispose.
 */
#include "game/ui/cards/CBowlingScorecardWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/ui/cards/paCardDrawing.h"

CBowlingScorecardWidget::CBowlingScorecardWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CBowlingScorecardWidget::dispose() { releaseUiTexture(m_util); }

void CBowlingScorecardWidget::setUtilTexture(CTexture2* texture)
{
    // The card takes a reference of its own here, which dispose gives back, so the script's
    // texture stays the script's.
    holdUiTexture(m_util, texture);
}

CFont* CBowlingScorecardWidget::font() const
{
    return textFont.use("CBowlingScorecardWidget", "textFont");
}

paString CBowlingScorecardWidget::fitNameText(CFontRenderer* fonts, const char* text) const
{
    // Names are measured at the column's width less the inset, 180 for a column of 195 and an
    // inset of 15, and in the font update draws with. Text fitted before a font change may no
    // longer fit.
    return trimTextVirtual(fonts, paString::fromCString(text), nameColWidth - nameOffsetX, font(), 1.0f);
}

void CBowlingScorecardWidget::update(CEngineServices* engine, float dt)
{
    // Being enabled is the only condition: there is no test for a loaded texture, so the fade runs
    // and texts are drawn from the first enabled update.
    if (!isEnabled())
        return;
    CWidget::update(engine, dt);
    const float fade = m_fader.value;
    const float x = getX(), y = getY();
    // One wide column and three equal narrow ones: 200 and 50 put the left edges at x, x + 200, x
    // + 250 and x + 300.
    const float widths[kColumns] = {nameColWidth, valueColWidth, valueColWidth, valueColWidth};
    drawCardBands(m_aide, m_util, m_columnQuad, x, y, float(kRows) * rowHeight, widths, m_columns.background,
                  kColumns, fade);
    // Each active row gets its own tint, so two marked rows both light up. The pass sits between
    // bands and texts to keep the tint behind the writing.
    for (int32_t i = 0; i < getRowCount(); ++i)
        if (getRow(i).active)
            drawCardBand(m_aide, m_util, m_tintQuad, x, y + float(i) * rowHeight, totalWidth(), rowHeight,
                         activeBowlerRowTintColour, fade);

    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* textFontNow = font();
    vec4 colours[kColumns];
    // The faded colours depend only on the column, so they are worked out once and shared by all
    // rows.
    for (int32_t c = 0; c < kColumns; ++c)
        colours[c] = colourWithAlpha(m_columns.text[c], fade);
    for (int32_t i = 0; i < getRowCount(); ++i) {
        const Row& row = getRow(i);
        const char* texts[kColumns] = {row.name.c_str(), row.overs.c_str(), row.runs.c_str(), row.wickets.c_str()};
        // The 1 marks only the first column as a name column with the nameOffsetX inset. textY
        // shifts the text down within its row: with rows 30 high and textY 5, the row at index 1
        // is written at y + 35.
        drawCardRowTexts(fonts, x, y + float(i) * rowHeight + textY, texts, widths, colours, kColumns, 1,
                         nameOffsetX, textFontNow);
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CBowlingScorecardWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBowlingScorecardWidget, g_CBowlingScorecardWidgetRegistration);

namespace {

void bowlingSetColumnColours(CBowlingScorecardWidget& card, lua_State* L, paLuaInteger column,
                             const vec4& background, const vec4& text)
{
    // The test comes before the cast and the shift to a zero-based index, so 1 to 4 become 0 to 3
    // and anything else ends in a Lua error without touching the colours.
    if (column.value < 1 || column.value > CBowlingScorecardWidget::kColumns)
        luaL_error(L, "CBowlingScorecardWidget.setColumnColours: column %d is outside 1 to 4", int(column.value));
    card.setColumnColours(int32_t(column.value - 1), background, text);
}

} // namespace

void luaRegisterCBowlingScorecardWidget(paLuaTableScope& scope)
{
    using W = CBowlingScorecardWidget;
    // The base class must be known before a class derived from it is begun; the aide and font
    // types are needed by the constructor and the textFont property.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaBeginClass<W, CWidget>(scope, "CBowlingScorecardWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("setUtilTexture", &W::setUtilTexture)
        .method("setColumnColours", &bowlingSetColumnColours)
        .property("totalWidth", &W::totalWidth)
        .field("rowHeight", &W::rowHeight)
        .field("textY", &W::textY)
        .field("nameColWidth", &W::nameColWidth)
        .field("nameOffsetX", &W::nameOffsetX)
        .field("valueColWidth", &W::valueColWidth)
        .property("textFont", &luaWidgetFontOf<W, &W::textFont>, &luaSetWidgetFont<W, &W::textFont>)
        .field("activeBowlerRowTintColour", &W::activeBowlerRowTintColour);
}
