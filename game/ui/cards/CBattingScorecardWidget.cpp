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

bool CBattingScorecardWidget::isLoaded() const { return m_atlas && m_atlas->isLoaded(); }

void CBattingScorecardWidget::setAtlas(CTexture2* texture) { replaceUiTexture(m_atlas, texture); }

void CBattingScorecardWidget::setUtilTexture(CTexture2* texture)
{
    if (texture)
        texture->addRef();
    replaceUiTexture(m_util, texture);
}

void CBattingScorecardWidget::setColumnColours(int32_t column, const vec4& background, const vec4& text)
{
    if (column < 0 || column >= kColumns)
        paFatal("CBattingScorecardWidget::setColumnColours: column %d is outside 0 to 4", int(column));
    m_columnBackground[column] = background;
    m_columnText[column] = text;
}

void CBattingScorecardWidget::clearRows()
{
    for (int32_t i = 0; i < m_rowCount; ++i)
        m_rows[i] = Row();
    m_rowCount = 0;
}

CBattingScorecardWidget::Row* CBattingScorecardWidget::addRow()
{
    if (m_rowCount >= kRows)
        return nullptr;
    Row* row = &m_rows[m_rowCount++];
    *row = Row();
    return row;
}

CFont* CBattingScorecardWidget::font() const
{
    return watchedOrGone(textFont.font, textFont.set, "CBattingScorecardWidget", "textFont");
}

paString CBattingScorecardWidget::fitNameText(CFontRenderer* fonts, const char* text) const
{
    return trimTextVirtual(fonts, paString::fromCString(text), nameColWidth - nameOffsetX, font(), 1.0f);
}

void CBattingScorecardWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !isLoaded())
        return;
    CWidget::update(engine, dt);
    const float fade = m_fader.value;
    const float x0 = getX(), y0 = getY();
    const float widths[kColumns] = {nameColWidth, nameColWidth, nameColWidth, valueColWidth, valueColWidth};

    float x = x0;
    for (int32_t c = 0; c < kColumns; ++c) {
        drawCardBand(m_aide, m_util, m_columnQuad, x, y0, widths[c], float(kRows) * rowHeight, m_columnBackground[c],
                     fade);
        x += widths[c];
    }
    for (int32_t i = 0; i < m_rowCount; ++i)
        if (m_rows[i].notOut)
            drawCardBand(m_aide, m_util, m_tintQuad, x0, y0 + float(i) * rowHeight, totalWidth(), rowHeight,
                         notOutRowTintColour, fade);

    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* textFontNow = font();
    for (int32_t i = 0; i < m_rowCount; ++i) {
        const Row& row = m_rows[i];
        const float top = y0 + float(i) * rowHeight + textY;
        const char* texts[kColumns] = {row.name.c_str(), row.bowler.c_str(), row.dismissal.c_str(), row.runs.c_str(),
                                       row.balls.c_str()};
        x = x0;
        for (int32_t c = 0; c < kColumns; ++c) {
            const vec4& base = row.notOut && notOutRowTextColourSet ? notOutRowTextColour : m_columnText[c];
            const vec4 colour = colourWithAlpha(base, fade);
            if (c < 3)
                drawTextVirtualScreen(fonts, x + nameOffsetX, top, texts[c], colour, textFontNow, 1.0f, false);
            else
                drawTextCentredOn(fonts, x + widths[c] / 2.0f, top, texts[c], colour, textFontNow);
            x += widths[c];
        }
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
    if (column.value < 1 || column.value > BattingCard::kColumns)
        luaL_error(L, "CBattingScorecardWidget.setColumnColours: column %d is outside 1 to 5", int(column.value));
    card.setColumnColours(int32_t(column.value - 1), background, text);
}

} // namespace

void luaRegisterCBattingScorecardWidget(paLuaTableScope& scope)
{
    using W = BattingCard;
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
        .property("textFont", &luaCardFontOf<W, &W::textFont>, &luaSetCardFont<W, &W::textFont>)
        .field("notOutRowTintColour", &W::notOutRowTintColour)
        .flagged<&W::notOutRowTextColour, &W::notOutRowTextColourSet>("notOutRowTextColour");
}
