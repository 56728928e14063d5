/*
 * Lays a block of text out into one glyph buffer per line and draws those buffers again on each
 * update. setLines wraps, cuts and splits the text, then aligns each line and has layLine fill its
 * buffer in screen coordinates. update rewrites only the glyph colours before passing the buffers
 * to the text sink. Both rely on the font and shadow state recorded at layout, so a later change
 * of font or drop shadow waits for the next setLines, while a new colour shows at once.
 */
#include "engine/ui/text/CTextMultiLineWidget.h"

#include "engine/core/text/paString.h"
#include "engine/core/text/paUtf8.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/ui/paUiTextSink.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

#include <cstring>
#include <new>

namespace {

// The bytes of text's whole characters that fit in limit bytes.
int32_t multiLineFittingBytes(const char* text, int32_t limit)
{
    const char* cursor = text;
    int32_t kept = 0;
    // The cut falls only after a whole character: with a limit of 511, 510 ASCII bytes followed by
    // a two-byte character end at 512, so 510 is returned.
    while (*cursor) {
        utf8NextCodePoint(&cursor);
        const int32_t end = int32_t(cursor - text);
        if (end > limit)
            break;
        kept = end;
    }
    return kept;
}

} // namespace

CTextMultiLineWidget::CTextMultiLineWidget() : m_lines(kLinesGrowBy, kLinesGrowBy) {}

CTextMultiLineWidget::~CTextMultiLineWidget() { freeLines(); }

void CTextMultiLineWidget::freeLines()
{
    // Placement new built these buffers, so their destructors are called by hand before the slots
    // are given up.
    for (paGlyphQuadBuffer& line : m_lines)
        line.~paGlyphQuadBuffer();
    m_lines.clear();
}

bool CTextMultiLineWidget::layLine(CFontRenderer* fonts, CFont* font, const char* line, int32_t bytes, float x,
                                   float y)
{
    paGlyphQuadBuffer* slot = m_lines.pushBack();
    if (!slot)
        return false;
    // A character is at least a byte, and leaves at most one glyph.
    auto* buffer = new (slot) paGlyphQuadBuffer(m_dropShadow ? bytes * 2 : bytes);
    // The shadow goes in first so that it lies beneath the text, and update counts on that order.
    // Its offset is added in virtual pixels, before the conversion to screen pixels.
    if (m_dropShadow) {
        const float black[4] = {0.0f, 0.0f, 0.0f, m_colour.w};
        fonts->renderTextInto(*buffer, line, (x + kShadowOffset) * kVirtualToScreenX,
                              (y + kShadowOffset) * kVirtualToScreenY, m_scale, m_scale, 0.0f, black, font, true);
    }
    const float rgba[4] = {m_colour.x, m_colour.y, m_colour.z, m_colour.w};
    fonts->renderTextInto(*buffer, line, x * kVirtualToScreenX, y * kVirtualToScreenY, m_scale, m_scale, 0.0f, rgba,
                          font, true);
    return true;
}

bool CTextMultiLineWidget::setLines(CEngineServices* engine, const char* text, float* height)
{
    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* font = m_font.use("CTextMultiLineWidget.setLines", "font");
    if (!fonts || !font)
        return false;
    const float top = getY();
    float y = top;
    // The step uses the font's default scale, not m_scale, so the widget's scale affects the
    // block's height only through wrapping.
    const float lineStep = font->getLineHeight() * font->defaultScale;
    // The old lines go only after the checks above, so a failed call keeps the previous layout.
    freeLines();

    paString wrapped;
    if (m_wrapWidth > 0.0f) {
        // wrapped is declared outside this block because text points into it until the copy into
        // work.
        wrapped = wrapTextVirtual(fonts, paString::fromCString(text), m_wrapWidth, font, m_scale);
        text = wrapped.c_str();
    }
    char work[kTextBytes];
    const int32_t length = multiLineFittingBytes(text, kTextBytes - 1);
    memcpy(work, text, size_t(length));
    work[length] = '\0';

    m_laidOutWith.reset(font);
    m_linesShadowed = m_dropShadow;
    for (char* line = work;;) {
        char* end = strchr(line, '\n');
        if (end)
            *end = '\0';
        const int32_t bytes = int32_t(strlen(line));
        const float w = measureTextWidthVirtual(fonts, line, font, m_scale);
        float x = getX();
        if (m_alignCentreHoriz > 0.0f)
            x = x + m_alignCentreHoriz / 2.0f - w / 2.0f;
        else if (m_alignRightHoriz > 0.0f)
            x = x + m_alignRightHoriz - w;
        else if (m_centreAroundXCoOrd)
            x = x - w / 2.0f;
        if (!layLine(fonts, font, line, bytes, x, y))
            break;
        y += lineStep;
        // A blank row takes the line step plus the gap: "a", a blank row and "b" with a step of 20
        // and a gap of 5 make a height of 65. A trailing line feed adds a blank row too.
        if (bytes == 0 && m_additionalGapForBlankRows != 0.0f)
            y += m_additionalGapForBlankRows;
        if (!end)
            break;
        line = end + 1;
    }
    *height = y - top;
    return true;
}

void CTextMultiLineWidget::update(CEngineServices* engine, float dt)
{
    CWidget::update(engine, dt);
    if (!isEnabled() && getAutoFadeOnEnabledToggle() < 0.0f)
        return;
    // With nothing laid out there is no font to check, so an unused widget raises no error.
    if (m_lines.getCount() == 0)
        return;
    watchedOrGone(m_laidOutWith, true, "CTextMultiLineWidget.update", "font");
    const vec4 colour = colourWithAlpha(m_colour, getFaderProgress());
    const float text[4] = {colour.x, colour.y, colour.z, colour.w};
    const float shadow[4] = {0.0f, 0.0f, 0.0f, colour.w};
    CFontRenderer* fonts = fontRendererOf(engine);
    for (paGlyphQuadBuffer& line : m_lines) {
        // The flag from layout is used because dropShadow may have changed since. Of 12 glyphs in
        // a shadowed line, 0 to 5 are shadow and 6 to 11 are text.
        const int32_t shadowGlyphs = m_linesShadowed ? line.getCount() / 2 : 0;
        for (int32_t i = 0; i < line.getCount(); ++i)
            memcpy(line[i].colour, i < shadowGlyphs ? shadow : text, sizeof(text));
        paUiTextSink::current().drawGlyphs(fonts, line);
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CTextMultiLineWidgetClassInfo;

namespace {

// Without a font there is no line step to lay the lines out by.
float multiLineSetLines(CTextMultiLineWidget& widget, lua_State* L, CEngineServices* engine, const char* text)
{
    float height = 0.0f;
    // setLines returns false for either cause, so the font is looked at again to pick the message;
    // when both are missing, the font is named.
    if (!widget.setLines(engine, text, &height))
        luaL_error(L, "CTextMultiLineWidget.setLines: %s", widget.getFont() ? "the engine has no font renderer"
                                                                              : "no font is set");
    return height;
}

} // namespace

void luaRegisterCTextMultiLineWidget(paLuaTableScope& scope)
{
    using W = CTextMultiLineWidget;
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaBeginClass<W, CWidget>(scope, "CTextMultiLineWidget")
        .handleConstructor<>()
        .method("setLines", &multiLineSetLines)
        .property("scale", &W::getScale, &W::setScale)
        .property("colour", &W::getColour, &W::setColour)
        .property("dropShadow", &W::getDropShadow, &W::setDropShadow)
        .property("font", &W::getFont, &W::setFont)
        .property("wrapWidth", &W::getWrapWidth, &W::setWrapWidth)
        .property("alignRightHoriz", &W::getAlignRightHoriz, &W::setAlignRightHoriz)
        .property("alignCentreHoriz", &W::getAlignCentreHoriz, &W::setAlignCentreHoriz)
        .property("centreAroundXCoOrd", &W::getCentreAroundXCoOrd, &W::setCentreAroundXCoOrd)
        .property("additionalGapForBlankRows", &W::getAdditionalGapForBlankRows, &W::setAdditionalGapForBlankRows);
}
