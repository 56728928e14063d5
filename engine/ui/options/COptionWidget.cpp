/*
 * Draws a chooser row and tells scripts which of its arrows was clicked; it neither knows nor
 * changes the list of choices. Scripts set the layout, colours and text through the Lua binding at
 * the end, and update reads those fields afresh on every frame. The arrow texture decides whether
 * anything is drawn, while the background is optional. Clicks are worked out apart from drawing,
 * from the same position fields and a click rule that remembers state between calls.
 */
#include "engine/ui/options/COptionWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/options/detail/paArrowClicksLua.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

COptionWidget::COptionWidget(CTextureDrawAide* aide) : m_aide(aide) {}

COptionWidget::~COptionWidget() { dispose(); }

// An explicit dispose is followed by another from the destructor, so releasing has to leave both
// members fit for a second release.
void COptionWidget::dispose()
{
    releaseUiTexture(m_backgroundTexture);
    releaseUiTexture(m_arrowTexture);
}

bool COptionWidget::isLoaded() const { return m_arrowTexture && m_arrowTexture->isLoaded(); }

void COptionWidget::setBackgroundTexture(CTexture2* texture) { holdUiTexture(m_backgroundTexture, texture); }

void COptionWidget::setArrowTexture(CTexture2* texture) { replaceUiTexture(m_arrowTexture, texture); }

float COptionWidget::arrowWidth() const { return m_arrowTexture ? float(m_arrowTexture->getWidth()) : 0.0f; }

void COptionWidget::update(CEngineServices* engine, float dt)
{
    // The bumps stand still too while this returns early, and the unchecked use of m_arrowTexture
    // further down relies on this test.
    if (!isEnabled() || !isLoaded())
        return;
    CWidget::update(engine, dt);
    m_leftBump.update(dt);
    m_rightBump.update(dt);
    const float opacity = m_fader.value;
    CUIShader* shader = m_aide->cellShader();
    if (m_backgroundTexture) {
        m_boxQuad.alpha = opacity;
        m_boxQuad.x = getX();
        m_boxQuad.y = getY();
        m_boxQuad.w = w;
        m_boxQuad.h = h;
        copyColour(backgroundColour, m_boxQuad.white);
        m_aide->drawImageCell(m_backgroundTexture, shader, m_boxQuad);
    }
    // The bump's apply also wants a y; this one is thrown away, so a push moves an arrow sideways
    // only.
    float unusedY = 0.0f;
    m_arrowQuad.alpha = opacity;
    m_arrowQuad.y = getY();
    m_arrowQuad.w = arrowWidth();
    m_arrowQuad.h = float(m_arrowTexture->getHeight());
    // One image serves both sides, turned by 180 for the left. The quad is a member that keeps its
    // values, so the rotation must be set again before each arrow.
    m_arrowQuad.rotation = 180.0f;
    m_arrowQuad.x = getX() + leftArrowX;
    m_leftBump.apply(m_arrowQuad.x, unusedY);
    m_aide->drawImageCell(m_arrowTexture, shader, m_arrowQuad);
    m_arrowQuad.rotation = 0.0f;
    // Counted from the box's right edge: with x 100, w 200 and rightArrowX 10 the arrow is placed
    // at 310.
    m_arrowQuad.x = getX() + w + rightArrowX;
    m_rightBump.apply(m_arrowQuad.x, unusedY);
    m_aide->drawImageCell(m_arrowTexture, shader, m_arrowQuad);

    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* font = m_font.use("COptionWidget", "font");
    const float width = measureTextWidthVirtual(fonts, text.c_str(), font, 1.0f);
    // With x 100, w 200 and a text 60 wide, drawing starts at 170. The measurement above must use
    // the same font and scale, or the text sits off centre.
    drawTextVirtualScreen(fonts, getX() + w * 0.5f - width * 0.5f, getY() + textY, text.c_str(),
                          colourWithAlpha(textColour, opacity), font, 1.0f, false);
}

// Uses the resting positions without the bump offset, so the hit areas stay put while an arrow is
// pushed. Vertically the box's height counts, not the arrow's.
paArrowClicks COptionWidget::getMouseStatus(float mx, float my, bool down, bool released)
{
    // The left arrow from the box's left edge, the right one from its right edge.
    return m_clicks.query(mx, my, down, released, getY(), getY() + h, getX() + leftArrowX, getX() + w + rightArrowX,
                          arrowWidth(), kArrowHitMargin);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_COptionWidgetClassInfo;

namespace {

void optionWidgetLoadTextures(COptionWidget& widget, lua_State* L, CEngineServices* engine, const char* name)
{
    widget.setArrowTexture(luaLoadUiTexture(L, engine, name, "COptionWidget.loadTextures"));
}

void optionWidgetSetFonts(COptionWidget& widget, lua_State* L, CEngineServices* engine, const char* name)
{
    widget.setFont(luaUiFontRenderer(L, engine, "COptionWidget.setFonts")->getFontByName(name));
}

} // namespace

void luaRegisterCOptionWidget(paLuaTableScope& scope)
{
    using W = COptionWidget;
    // The base class and the aide come first because the class below names both, as its base and
    // as its constructor's argument.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<W, CWidget>(scope, "COptionWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("setBackgroundTexture", &W::setBackgroundTexture)
        .method("loadTextures", &optionWidgetLoadTextures)
        .method("setFonts", &optionWidgetSetFonts)
        .method("bumpLeft", &W::bumpLeft)
        .method("bumpRight", &W::bumpRight)
        .method("getMouseStatus", &luaArrowClicks<W, &W::getMouseStatus>)
        .field("w", &W::w)
        .field("h", &W::h)
        .field("leftArrowX", &W::leftArrowX)
        .field("rightArrowX", &W::rightArrowX)
        .field("textY", &W::textY)
        .field("bumpDistance", &W::bumpDistance)
        .field("bumpDuration", &W::bumpDuration)
        .field("backgroundColour", &W::backgroundColour)
        .field("textColour", &W::textColour)
        .field("text", &W::text);
}
