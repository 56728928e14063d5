/*
 * Draws one string on the virtual screen, measuring it again whenever an alignment needs its size.
 * Setters only store values and mark work as due; update then wraps, trims, positions and draws,
 * in that order. m_untrimmed keeps the full text and m_text the form to draw, so a trim can be
 * taken afresh when its inputs change. The measuring methods work at once on m_text, so between an
 * assignment and the next update they see it without the scheduled wrap or trim.
 */
#include "engine/ui/text/CTextWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

#include <cstring>

// m_untrimmed copies m_text, which relies on m_text being declared first.
CTextWidget::CTextWidget() : m_text(paString::fromCString("")), m_untrimmed(m_text) {}

CFont* CTextWidget::font() const { return m_font.use("CTextWidget", "font"); }

bool CTextWidget::canMeasure(CFontRenderer* fonts, CFont* font) const
{
    if (!fonts)
        return false;
    // A null font stands for the renderer's default, the same substitution update makes for its
    // trim.
    const CFont* used = font ? font : fonts->getDefaultFont();
    return used && used->hasGlyphs();
}

void CTextWidget::replaceText(const paString& text)
{
    // Both copies start equal, so the full text is what gets drawn until a trim runs; the stale
    // mark makes a scheduled trim run again.
    m_text = text;
    m_untrimmed = text;
    m_trimStale = true;
}

void CTextWidget::update(CEngineServices* engine, float dt)
{
    CWidget::update(engine, dt);
    if (!isEnabled() && getAutoFadeOnEnabledToggle() < 0.0f)
        return;
    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* textFont = font();
    if (canMeasure(fonts, textFont)) {
        if (m_wrapPending) {
            // The wrap comes before the trim: replaceText stores the wrapped text as the trim's
            // source and marks the trim stale, so both can happen in one update.
            replaceText(wrapTextVirtual(fonts, m_untrimmed, m_wrapWidth, textFont, m_scale));
            m_wrapPending = false;
        }
        CFont* measured = textFont ? textFont : fonts->getDefaultFont();
        // Comparing fonts catches a changed default font, which passes through no setter here and
        // so sets no stale mark.
        if (m_trimPending && (m_trimStale || m_trimmedWith.get() != measured)) {
            m_text = trimTextVirtual(fonts, m_untrimmed, m_trimWidth, textFont, m_scale);
            m_trimStale = false;
            m_trimmedWith.reset(measured);
        }
    }

    float x = getX(), y = getY();
    if (m_centreAlignWidth > 0.0f || m_rightAlignWidth > 0.0f || m_centreAroundXCoOrd ||
        m_verticalCentreHeight > 0.0f) {
        float w, h;
        measureTextVirtual(fonts, m_text.c_str(), textFont, m_scale, &w, &h);
        // With x 100, a box of 200 and text 50 wide, centring gives 175 and right alignment 250;
        // centring around x gives 75.
        if (m_centreAlignWidth > 0.0f)
            x = x + m_centreAlignWidth * 0.5f - w * 0.5f;
        else if (m_rightAlignWidth > 0.0f)
            x = x + m_rightAlignWidth - w;
        else if (m_centreAroundXCoOrd)
            x = x - w * 0.5f;
        if (m_verticalCentreHeight > 0.0f) {
            // The first line's own height keeps a several-line text's first
            // line where a one-line text would sit.
            char firstLine[kFirstLineBytes];
            const char* text = m_text.c_str();
            const char* end = strchr(text, '\n');
            size_t length = end ? size_t(end - text) : strlen(text);
            // A first line over 259 bytes is cut to leave room for the terminator; only its height
            // is measured.
            if (length > sizeof(firstLine) - 1)
                length = sizeof(firstLine) - 1;
            memcpy(firstLine, text, length);
            firstLine[length] = '\0';
            const float h1 = measureTextHeightVirtual(fonts, firstLine, textFont, m_scale);
            // With y 100 and a box of 60, one line of height 20 gives 130, the box's middle, since
            // h and h1 cancel out; two such lines (h 40, h1 20) give 120.
            y = y + m_verticalCentreHeight * 0.5f - h * 0.5f + h1 * 0.5f;
        }
    }

    const float fade = getFaderProgress();
    const float rotation = m_rot * kDegreesToRadians;
    // The shadow's alpha follows the fader alone, not the colour's alpha.
    if (m_dropShadow)
        drawTextVirtualScreen(fonts, x + kShadowOffset, y + kShadowOffset, m_text.c_str(),
                              colourWithAlpha(vec4{0.0f, 0.0f, 0.0f, 1.0f}, fade), textFont, m_scale, false,
                              rotation);
    drawTextVirtualScreen(fonts, x, y, m_text.c_str(), colourWithAlpha(m_colour, fade), textFont, m_scale, false,
                          rotation);
}

void CTextWidget::setFont(CEngineServices* engine, const paString& name)
{
    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* found = fonts ? fonts->getFont(name) : nullptr;
    m_font.reset(found);
    // Only the trim is taken again for a new font; line breaks from an earlier wrap stay.
    m_trimStale = true;
}

float CTextWidget::getDisplayedWidth(CEngineServices* engine)
{
    return measureTextWidthVirtual(fontRendererOf(engine), m_text.c_str(), font(), m_scale);
}

float CTextWidget::getDisplayedHeight(CEngineServices* engine)
{
    return measureTextHeightVirtual(fontRendererOf(engine), m_text.c_str(), font(), m_scale);
}

std::tuple<float, float> CTextWidget::getDisplayedWidthHeight(CEngineServices* engine)
{
    float width, height;
    measureTextVirtual(fontRendererOf(engine), m_text.c_str(), font(), m_scale, &width, &height);
    return {width, height};
}

void CTextWidget::setText(const paString& text)
{
    replaceText(text);
    // Both flags are overwritten, so assigning a text while a width is 0 also cancels that step if
    // it was still scheduled.
    m_wrapPending = m_wrapWidth > 0.0f;
    m_trimPending = m_trimWidth > 0.0f;
}

float CTextWidget::setAndWrapText(CEngineServices* engine, const paString& text)
{
    replaceText(wrapTextVirtual(fontRendererOf(engine), text, m_wrapWidth, font(), m_scale));
    // This height is taken before any scheduled trim, which the next update applies to the newly
    // wrapped text.
    return getDisplayedHeight(engine);
}

float CTextWidget::getWidthOfText(CEngineServices* engine, const char* text)
{
    return measureTextWidthVirtual(fontRendererOf(engine), text, font(), m_scale);
}

paString CTextWidget::trimText(CEngineServices* engine, const paString& text, float width)
{
    return trimTextVirtual(fontRendererOf(engine), text, width, font(), m_scale);
}

void CTextWidget::setScale(float scale)
{
    m_scale = scale;
    m_trimStale = true;
}

void CTextWidget::setTrimWidth(float width)
{
    m_trimWidth = width;
    // The new width takes effect at the next update only if a trim is already scheduled; going
    // from 0 to 100 does nothing until a text is assigned.
    m_trimStale = true;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CTextWidgetClassInfo;

void luaRegisterCTextWidget(paLuaTableScope& scope)
{
    using W = CTextWidget;
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaBeginClass<W, CWidget>(scope, "CTextWidget")
        .handleConstructor<>()
        .method("setFont", &W::setFont)
        .method("getDisplayedWidth", &W::getDisplayedWidth)
        .method("getDisplayedHeight", &W::getDisplayedHeight)
        .method("getDisplayedWidthHeight", &W::getDisplayedWidthHeight)
        .method("alignRight", &W::alignRight)
        .method("alignCentre", &W::alignCentre)
        .method("verticallyCentre", &W::verticallyCentre)
        .method("setAndWrapText", &W::setAndWrapText)
        .method("getWidthOfText", &W::getWidthOfText)
        .method("trimText", &W::trimText)
        .property("text", &W::getText, &W::setText)
        .property("scale", &W::getScale, &W::setScale)
        .property("rot", &W::getRot, &W::setRot)
        .property("colour", &W::getColour, &W::setColour)
        .property("dropShadow", &W::getDropShadow, &W::setDropShadow)
        .property("centreAroundXCoOrd", &W::getCentreAroundXCoOrd, &W::setCentreAroundXCoOrd)
        .property("wrapWidth", &W::getWrapWidth, &W::setWrapWidth)
        .property("trimWidth", &W::getTrimWidth, &W::setTrimWidth);
}
