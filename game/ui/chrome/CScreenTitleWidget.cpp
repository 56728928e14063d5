/*
 * Draws a screen's heading: back icon, area name with a clipped shine, bar, sub-area name with a
 * line that makes room for it, a glint and an animated icon. The name setters store the new text
 * and start faders; update advances the faders and draws. Both names have a second string for the
 * outgoing text, and stepCrossFade decides which of the two is shown. The bar and its line share
 * one quad, so drawBarLine has to leave its uvRect whole again. Time moves by kStep per enabled
 * update, whatever dt is.
 */
#include "game/ui/chrome/CScreenTitleWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/base/paLog.h"
#include "engine/core/math/geometry/CRectangle.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextSink.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScissor.h"
#include "engine/ui/paVirtualScreenText.h"

CScreenTitleWidget::CScreenTitleWidget(CTextureDrawAide* aide) : m_aide(aide), m_glow(aide) {}

void CScreenTitleWidget::dispose()
{
    m_glow.dispose();
    releaseUiTexture(m_utilTexture);
    releaseUiTexture(m_backIconTexture);
    releaseUiTexture(m_barTexture);
    releaseUiTexture(m_barLineTexture);
    releaseUiTexture(m_iconTexture);
}

void CScreenTitleWidget::setUtilTexture(CTexture2* texture) { holdUiTexture(m_utilTexture, texture); }

void CScreenTitleWidget::setTextures(CTexture2* backIcon, CTexture2* bar, CTexture2* barLine)
{
    replaceUiTexture(m_backIconTexture, backIcon);
    replaceUiTexture(m_barTexture, bar);
    replaceUiTexture(m_barLineTexture, barLine);
}

void CScreenTitleWidget::setFonts(CFont* areaFont, CFont* subAreaFont)
{
    m_areaFont.reset(areaFont);
    m_subAreaFont.reset(subAreaFont);
}

// Restarts the icon animation and the name's fade on each call, even when the text is unchanged.
// The pending string holds the outgoing name, not the new one: going from "Squad" to "Fixtures"
// makes "Squad" pending, and its fade-out runs first. With no earlier name the fade-in starts at
// once.
void CScreenTitleWidget::setAreaOfGame(CTexture2* icon, const paString& text)
{
    replaceUiTexture(m_iconTexture, icon);
    m_iconStage = 0;
    m_iconFader.fadeIn(iconAnimStage1Duration);
    if (m_areaText.length() == 0) {
        m_areaFader.fadeIn(areaOfGameFadeInDuration);
        m_pendingAreaText = paString();
    } else {
        m_areaFader.fadeOut(areaOfGameFadeOutDuration);
        m_pendingAreaText = m_areaText;
    }
    m_areaText = text;
}

void CScreenTitleWidget::setSubAreaOfGame(const paString& text)
{
    if (text == m_subAreaText)
        return;
    // Clearing a name and setting another during the fade-out keeps the old one pending:
    // "Batting", then "", then "Bowling" fades "Batting" out and brings "Bowling" in afterwards,
    // because the fader is still running at the last call.
    if (m_subAreaText.length() != 0) {
        m_subAreaFader.fadeOut(subAreaOfGameFadeOutDuration);
        m_pendingSubAreaText = m_subAreaText;
    } else if (!m_subAreaFader.isFading()) {
        m_subAreaFader.fadeIn(subAreaOfGameFadeInDuration);
        m_pendingSubAreaText = paString();
    }
    // An empty name still fading in is replaced without a new fade.
    m_subAreaText = text;
}

// Advances one name's fader and points shown at the string to draw with the returned opacity: the
// outgoing name while the value is above zero, otherwise the current one. shown refers to the
// member string itself, so it must be used before a setter changes that string.
float CScreenTitleWidget::stepCrossFade(CWidgetFader& fader, paString& text, paString& pending, float fadeInDuration,
                                        const paString*& shown)
{
    const float v = fader.update(kStep);
    shown = &text;
    if (pending.length() != 0) {
        if (v > 0.0f) {
            shown = &pending;
        } else {
            // The old name has gone: the new one fades in, from this call's value.
            fader.fadeIn(fadeInDuration);
            pending = paString();
        }
    }
    return v;
}

// Sets position, size and opacity but leaves uvRect alone, so a caller that changes uvRect must
// restore it before the quad is used again.
void CScreenTitleWidget::placeAt(CTexture2* texture, CUIQuad& quad, float x, float y)
{
    quad.x = x;
    quad.y = y;
    quad.w = float(texture->getWidth());
    quad.h = float(texture->getHeight());
    quad.alpha = 1.0f;
}

void CScreenTitleWidget::drawAt(CTexture2* texture, CUIQuad& quad, float x, float y)
{
    if (!texture)
        return;
    placeAt(texture, quad, x, y);
    m_aide->drawImageCell(texture, m_aide->cellShader(), quad);
}

// With a name present, the line is drawn in two pieces: its body, cut on the left by the name's
// width plus a gap, then a short cap that ends where the body begins.
void CScreenTitleWidget::drawBarLine(CFontRenderer* fonts, CFont* subFont, const paString& subText)
{
    CTexture2* line = m_barLineTexture;
    if (!line)
        return;
    const float barX = getX() + iconBarX;
    if (subText.length() == 0) {
        drawAt(line, m_barQuad, barX, getY() + iconBarY);
        return;
    }
    placeAt(line, m_barQuad, barX, getY() + iconBarY);
    const float lineW = m_barQuad.w;
    const float width = measureTextWidthVirtual(fonts, subText.c_str(), subFont, 1.0f);
    const float k = (width < 0.0f ? -width : width) + kLineGap;
    if (k > lineW)
        paLogLine("CScreenTitleWidget: the sub-area name \"%s\" leaves no bar line (gap %g, line %g)",
                  subText.c_str(), double(k), double(lineW));
    // With a 400 wide line and k of 100, the texture is read from 0.25 across 0.75 of its width
    // and drawn 300 wide at barX + 100, so the line is cut, not squeezed.
    m_barQuad.uvRect[0] = k / lineW;
    m_barQuad.uvRect[2] = 1.0f - k / lineW;
    m_barQuad.x = barX + k;
    m_barQuad.w = lineW - k;
    m_aide->drawImageCell(line, m_aide->cellShader(), m_barQuad);
    // The cap comes from the texture's first kLineCapWidth pixels, so the shortened line keeps its
    // own left end.
    m_barQuad.uvRect[0] = 0.0f;
    m_barQuad.uvRect[2] = kLineCapWidth / lineW;
    m_barQuad.x = barX + k - kLineCapWidth;
    m_barQuad.w = kLineCapWidth;
    m_aide->drawImageCell(line, m_aide->cellShader(), m_barQuad);
    // uvRect[0] is already back at zero; this restores the rest, since the next update draws the
    // bar with this quad and expects the whole texture.
    m_barQuad.uvRect[2] = 1.0f;
}

void CScreenTitleWidget::drawIcon()
{
    // Returning before the fader is advanced holds the animation at its start until the icon has
    // loaded.
    if (!m_iconTexture || !m_iconTexture->isLoaded())
        return;
    m_iconQuad.x = getX() + iconX;
    m_iconQuad.y = getY() + iconY;
    m_iconQuad.w = iconSize;
    m_iconQuad.h = iconSize;
    m_iconQuad.alpha = 1.0f;
    const float t = m_iconFader.update(kStep);
    float grow = 0.0f;
    if (m_iconStage == 0) {
        // grow is the change in size, not the size: with iconSize 100 and scales from 2 to 0.8, t
        // of 0.5 gives a scale of 1.4 and a grow of 40, which moves the corner 20 up and left.
        // This stage also fades the icon in.
        grow = ((iconAnimStage1EndScale - iconAnimStage1StartScale) * t + iconAnimStage1StartScale) * iconSize -
               iconSize;
        m_iconQuad.alpha = t;
        if (!m_iconFader.isFading()) {
            m_iconStage = 1;
            // The fader is cleared so that t begins again from zero and the second stage picks up
            // at iconAnimStage1EndScale, where the first one stopped.
            m_iconFader.clear();
            m_iconFader.fadeIn(iconAnimStage2Duration);
        }
    } else if (m_iconStage == 1) {
        // Runs from the first stage's end scale to 1: with 0.8 and t of 0.5 the scale is 0.9 and
        // grow is -10. Stage 2 then leaves grow at zero until setAreaOfGame resets the stage.
        grow = ((1.0f - iconAnimStage1EndScale) * t + iconAnimStage1EndScale) * iconSize - iconSize;
        if (!m_iconFader.isFading()) {
            m_iconStage = 2;
            m_iconFader.clear();
        }
    }
    // Scaled about the icon's centre.
    m_iconQuad.w += grow;
    m_iconQuad.h += grow;
    m_iconQuad.x -= grow * 0.5f;
    m_iconQuad.y -= grow * 0.5f;
    m_aide->drawImageCell(m_iconTexture, m_aide->cellShader(), m_iconQuad);
}

void CScreenTitleWidget::update(CEngineServices* engine, float)
{
    if (!isEnabled())
        return;
    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* areaFont = m_areaFont.use("CScreenTitleWidget.update", "area font");
    CFont* subFont = m_subAreaFont.use("CScreenTitleWidget.update", "sub-area font");
    const float x = getX(), y = getY();
    drawAt(m_backIconTexture, m_backIconQuad, x + iconBackX, y + iconBackY);

    const paString* area = nullptr;
    const float v = stepCrossFade(m_areaFader, m_areaText, m_pendingAreaText, areaOfGameFadeInDuration, area);
    const float areaX = x + areaOfGameX, areaY = y + areaOfGameY;
    paUiTextSink& sink = paUiTextSink::current();
    drawTextVirtualScreen(fonts, areaX, areaY, area->c_str(), colourWithAlpha(areaOfGameColour, v), areaFont,
                          areaOfGameScale, false);
    // The name must leave the sink before the scissor is set, or it would be clipped as well; the
    // shine is likewise flushed before the scissor is lifted, or it would cover the full letters.
    sink.flush(fonts);
    // The shine: the same name again in the shine colour, clipped to its upper band.
    CRenderInterface* renderer = renderInterfaceOf(engine);
    // The band reaches down from the top of the screen: an areaY of 40 and a shine height of 12
    // clip the shine to y 0 to 52.
    const CRectangle band{{0.0f, 0.0f}, {kVirtualScreenWidth, areaY + areaOfGameShineHight}};
    setScissorVirtual(renderer, &band);
    drawTextVirtualScreen(fonts, areaX, areaY, area->c_str(), colourWithAlpha(areaOfGameShineColour, v), areaFont,
                          areaOfGameScale, false);
    sink.flush(fonts);
    setScissorVirtual(renderer, nullptr);

    drawAt(m_barTexture, m_barQuad, x + iconBarX, y + iconBarY);

    const paString* sub = nullptr;
    const float s =
        stepCrossFade(m_subAreaFader, m_subAreaText, m_pendingSubAreaText, subAreaOfGameFadeInDuration, sub);
    drawTextVirtualScreen(fonts, x + subAreaOfGameX, y + subAreaOfGameY, sub->c_str(),
                          colourWithAlpha(subAreaOfGameTextColour, s), subFont, subAreaOfGameScale, false);
    // Takes the name actually shown, so during a cross-fade the line keeps room for the outgoing
    // name and moves when the new one takes over.
    drawBarLine(fonts, subFont, *sub);
    // The glint is drawn after the bar and before the icon; it stays idle until setupGlow has
    // linked a widget.
    m_glow.update(engine, kStep);
    drawIcon();
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CScreenTitleWidgetClassInfo;

namespace {

void screenTitleLoadTextures(CScreenTitleWidget& title, lua_State* L, CEngineServices* engine, const char* backIcon,
                             const char* bar, const char* barLine)
{
    const char* const method = "CScreenTitleWidget.loadTextures";
    CTexture2* back = luaLoadUiTexture(L, engine, backIcon, method);
    CTexture2* barTexture = luaLoadUiTexture(L, engine, bar, method);
    title.setTextures(back, barTexture, luaLoadUiTexture(L, engine, barLine, method));
}

void screenTitleSetAreaOfGame(CScreenTitleWidget& title, lua_State* L, CEngineServices* engine, const char* icon,
                              const paString& text)
{
    title.setAreaOfGame(luaLoadUiTexture(L, engine, icon, "CScreenTitleWidget.setAreaOfGame"), text);
}

// A name the font renderer lacks is the default font.
void screenTitleSetFonts(CScreenTitleWidget& title, lua_State* L, CEngineServices* engine, const char* areaFont,
                         const char* subAreaFont)
{
    CFontRenderer* fonts = luaUiFontRenderer(L, engine, "CScreenTitleWidget.setFonts");
    title.setFonts(fonts->getFontByName(areaFont), fonts->getFontByName(subAreaFont));
}

// Gives the inner glow its texture and its link in one call; linkedX and linkedY count from the
// linked widget, and a null widget leaves the glow idle.
void screenTitleSetupGlow(CScreenTitleWidget& title, lua_State* L, CEngineServices* engine, const char* glowName,
                          CWidget* linked, float linkedX, float linkedY, float linkedW)
{
    title.glow().setGlow(luaLoadUiTexture(L, engine, glowName, "CScreenTitleWidget.setupGlow"));
    title.glow().setupLink(linked, linkedX, linkedY, linkedW);
}

} // namespace

void luaRegisterCScreenTitleWidget(paLuaTableScope& scope)
{
    using S = CScreenTitleWidget;
    // The base, draw aide and texture classes go first, as the class bound below names them in its
    // base, constructor and methods.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaBeginClass<S, CWidget>(scope, "CScreenTitleWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("setUtilTexture", &S::setUtilTexture)
        .method("loadTextures", &screenTitleLoadTextures)
        .method("setAreaOfGame", &screenTitleSetAreaOfGame)
        .method("setSubAreaOfGame", &S::setSubAreaOfGame)
        .method("setFonts", &screenTitleSetFonts)
        .method("setupGlow", &screenTitleSetupGlow)
        .field("iconBackX", &S::iconBackX)
        .field("iconBackY", &S::iconBackY)
        .field("iconBarX", &S::iconBarX)
        .field("iconBarY", &S::iconBarY)
        .field("iconX", &S::iconX)
        .field("iconY", &S::iconY)
        .field("iconSize", &S::iconSize)
        .field("iconAnimStage1Duration", &S::iconAnimStage1Duration)
        .field("iconAnimStage2Duration", &S::iconAnimStage2Duration)
        .field("iconAnimStage1StartScale", &S::iconAnimStage1StartScale)
        .field("iconAnimStage1EndScale", &S::iconAnimStage1EndScale)
        .field("areaOfGameScale", &S::areaOfGameScale)
        .field("areaOfGameX", &S::areaOfGameX)
        .field("areaOfGameY", &S::areaOfGameY)
        .field("areaOfGameShineHight", &S::areaOfGameShineHight)
        .field("areaOfGameFadeInDuration", &S::areaOfGameFadeInDuration)
        .field("areaOfGameFadeOutDuration", &S::areaOfGameFadeOutDuration)
        .field("subAreaOfGameScale", &S::subAreaOfGameScale)
        .field("subAreaOfGameX", &S::subAreaOfGameX)
        .field("subAreaOfGameY", &S::subAreaOfGameY)
        .field("subAreaOfGameFadeInDuration", &S::subAreaOfGameFadeInDuration)
        .field("subAreaOfGameFadeOutDuration", &S::subAreaOfGameFadeOutDuration)
        .field("areaOfGameColour", &S::areaOfGameColour)
        .field("areaOfGameShineColour", &S::areaOfGameShineColour)
        .field("subAreaOfGameLineColour", &S::subAreaOfGameLineColour)
        .field("subAreaOfGameTextColour", &S::subAreaOfGameTextColour);
}
