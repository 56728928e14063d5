/*
 * Draws a two-row strip from scores copied out of an innings, so drawing never goes back to the
 * innings. The script hands over the texture, which also fetches the title, then calls
 * updateFallOfWickets whenever the scores should change. Each update paints both bars first and
 * then sets the texts over them, all at the fader's alpha.
 */
#include "game/ui/cards/CFallOfWicketsWidget.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/rules/scorecard/CDismissal.h"
#include "game/rules/scorecard/CInnings.h"
#include "game/ui/cards/paCardDrawing.h"

#include <cstdio>

CFallOfWicketsWidget::CFallOfWicketsWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CFallOfWicketsWidget::dispose() { releaseUiTexture(m_util); }

void CFallOfWicketsWidget::setUtilTexture(CTexture2* texture)
{
    holdUiTexture(m_util, texture);
    // The title is set nowhere else, so a script has to call this once before the strip can show
    // one.
    m_title = paString::fromCString(Localise("FallOfWickets"));
}

void CFallOfWicketsWidget::updateFallOfWickets(CInnings* innings)
{
    // The count is reset before the null test, so passing no innings empties the strip rather than
    // leaving the old scores up.
    m_wicketCount = 0;
    if (!innings)
        return;
    // The second bound keeps the writes inside m_fallScores, whatever wicketsTaken says.
    for (int32_t i = 0; i < int32_t(innings->wicketsTaken) && m_wicketCount < kColumns; ++i) {
        const CDismissal* dismissal = innings->getDismissal(i);
        // Stopping at the first missing dismissal, not skipping it, keeps entry i the fall of
        // wicket i + 1.
        if (!dismissal)
            break;
        m_fallScores[m_wicketCount++] = int32_t(dismissal->dismissalRuns);
    }
}

void CFallOfWicketsWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled())
        return;
    CWidget::update(engine, dt);
    // Read after the base update, so a change made there to the fader shows in this same draw.
    const float fade = m_fader.value;
    CUIQuad bar;
    drawCardBand(m_aide, m_util, bar, x, y, w, rowHeight, topBgColour, fade);
    drawCardBand(m_aide, m_util, bar, x, y + rowHeight, w, rowHeight, bottomBgColour, fade);

    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* textFont = font.use("CFallOfWicketsWidget", "font");
    const vec4 top = colourWithAlpha(topTextColour, fade);
    const vec4 bottom = colourWithAlpha(bottomTextColour, fade);
    drawTextVirtualScreen(fonts, x + 10.0f, y + textYOffset, m_title.c_str(), top, textFont, 1.0f, false);
    const float titleWidth = measureTextWidthVirtual(fonts, m_title.c_str(), textFont, 1.0f);
    // Ten columns share 2 * 10 + 1 = 21 spacings, with centres on the odd ones. With w 500 and a
    // title 60 wide, a spacing is 420 / 21 = 20 and the centres run from x + 90 to x + 450 in
    // steps of 40.
    const float spacing = (w - 20.0f - titleWidth) / float(2 * kColumns + 1);
    const float start = x + 10.0f + titleWidth;
    char number[16];
    for (int32_t k = 1; k <= kColumns; ++k) {
        const float cx = start + float(2 * k - 1) * spacing;
        snprintf(number, sizeof number, "%d", int(k));
        drawTextCentredOn(fonts, cx, y + textYOffset, number, top, textFont);
        // k counts from 1 and the scores from 0; a wicket yet to fall keeps its number with
        // nothing beneath it.
        if (k <= m_wicketCount) {
            snprintf(number, sizeof number, "%d", int(m_fallScores[k - 1]));
            drawTextCentredOn(fonts, cx, y + rowHeight + textYOffset, number, bottom, textFont);
        }
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CFallOfWicketsWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFallOfWicketsWidget, g_CFallOfWicketsWidgetRegistration);

namespace {

// A nil innings from the script becomes null, which clears the scores.
void fallOfWicketsUpdate(CFallOfWicketsWidget& widget, paLuaOptional<CInnings*> innings)
{
    widget.updateFallOfWickets(innings.present ? innings.value : nullptr);
}

} // namespace

void luaRegisterCFallOfWicketsWidget(paLuaTableScope& scope)
{
    using W = CFallOfWicketsWidget;
    // The base and the classes named by the bindings below are registered ahead of the class that
    // uses them.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaRunClassRegistration(scope, g_CInningsRegistration);
    luaBeginClass<W, CWidget>(scope, "CFallOfWicketsWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("setUtilTexture", &W::setUtilTexture)
        .method("getHeight", &W::getHeight)
        .method("updateFallOfWickets", &fallOfWicketsUpdate)
        .field("x", &W::x)
        .field("y", &W::y)
        .field("rowHeight", &W::rowHeight)
        .field("w", &W::w)
        .field("topBgColour", &W::topBgColour)
        .field("bottomBgColour", &W::bottomBgColour)
        .field("topTextColour", &W::topTextColour)
        .field("bottomTextColour", &W::bottomTextColour)
        .property("font", &luaWidgetFontOf<W, &W::font>, &luaSetWidgetFont<W, &W::font>)
        .field("textYOffset", &W::textYOffset);
}
