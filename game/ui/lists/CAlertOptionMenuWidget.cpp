/*
 * Draws a short list of text choices with a highlight bar and a pulsing glow around the chosen
 * line. Each update advances the pulse first and then hands the rows to the base class's
 * updateRows; render draws a single row and reads the pulse and the menu's fade as they stand at
 * that moment. The highlight texture is held by reference count: adoptHighlight takes a reference
 * over and dispose gives it back. The functions near the end let Lua scripts create, fill and
 * style the menu.
 */
#include "game/ui/lists/CAlertOptionMenuWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

CAlertOptionMenuWidget::CAlertOptionMenuWidget(CTextureDrawAide* aide, int32_t displayCount)
    : CMenuWidget(displayCount), m_aide(aide)
{
    // The swing has to be started here, because update only carries on a fade that is already
    // running.
    m_pulse.fadeIn(kPulseHalf);
}

void CAlertOptionMenuWidget::dispose() { releaseUiTexture(m_highlight); }

// Without a highlight texture the menu counts as not loaded, although render can still draw the
// text without its bar.
bool CAlertOptionMenuWidget::isLoaded() const { return m_highlight && m_highlight->isLoaded(); }

void CAlertOptionMenuWidget::adoptHighlight(CTexture2* texture) { replaceUiTexture(m_highlight, texture); }

void CAlertOptionMenuWidget::addItem(const paString& text)
{
    m_items.push_back(text);
    // Set after the push, so the count includes the new item: a fourth choice in a menu of three
    // rows gives setRange(4, 3).
    if (CScrollBarWidget* bar = scrollBar())
        bar->setRange(itemCount(), getDisplayCount());
}

void CAlertOptionMenuWidget::update(CEngineServices* engine, float dt)
{
    CWidget::update(engine, dt);
    if (!isEnabled())
        return;
    // A triangle wave: each fade, on reaching its end, turns back.
    if (m_pulse.isFading()) {
        // The end of a half shows as the fade stopping within this step. A value above 0 then
        // means the top was reached, so the pulse turns down; otherwise it turns up again.
        m_pulse.update(dt);
        if (!m_pulse.isFading()) {
            if (m_pulse.value > 0.0f)
                m_pulse.fadeOut(kPulseHalf);
            else
                m_pulse.fadeIn(kPulseHalf);
        }
    }
    updateRows(engine, dt, getX(), getY());
}

void CAlertOptionMenuWidget::render(CEngineServices* engine, float, float x, float y, int32_t itemIndex, int32_t row,
                                    bool highlighted, float highlightAlpha)
{
    // The row gives the place on screen and itemIndex the entry in the list, so the two are kept
    // apart. With y 100 and rowHeight 40, row 2 lies at 180.
    const float rowY = y + float(row) * rowHeight;
    if (itemIndex < 0 || itemIndex >= itemCount())
        return;
    const float fade = m_fader.value;
    if (highlightAlpha > 0.0f && m_highlight) {
        m_highlightQuad.x = x;
        m_highlightQuad.y = rowY;
        m_highlightQuad.w = w;
        m_highlightQuad.h = highlightH;
        // The two fades multiply: a menu at 0.5 and a row highlight at 0.4 give the bar an alpha
        // of 0.2. The bar is drawn before the text so that the text lies over it.
        m_highlightQuad.alpha = fade * highlightAlpha;
        m_aide->drawImageCell(m_highlight, m_aide->cellShader(), m_highlightQuad);
    }
    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* font = m_font.use("CAlertOptionMenuWidget", "font");
    const char* text = m_items[size_t(itemIndex)].c_str();
    float tx = x + textX;
    const float ty = rowY + textY;
    // Half the measured width is taken back from the middle: x 100, w 400 and a text 120 wide
    // start at 240.
    if (textCentered)
        tx = x + w * 0.5f - measureTextWidthVirtual(fonts, text, font, 1.0f) * 0.5f;
    // The copies go down before the main text, which then covers their middle and leaves the
    // offset edges showing. With pulseSize 2 they sit 2 units off diagonally, and their strength
    // also follows the menu's fade.
    if (highlighted && pulseSize > 0.0f) {
        const vec4 glow = colourWithAlpha(pulseColour, m_pulse.value * fade);
        const float s = pulseSize;
        const float corners[4][2] = {{-s, -s}, {s, -s}, {-s, s}, {s, s}};
        for (const auto& corner : corners)
            drawTextVirtualScreen(fonts, tx + corner[0], ty + corner[1], text, glow, font, 1.0f, false);
    }
    const vec4& colour = highlighted ? textColourHighlighted : textColourNormal;
    drawTextVirtualScreen(fonts, tx, ty, text, colourWithAlpha(colour, fade), font, 1.0f, false);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CAlertOptionMenuWidgetClassInfo;

namespace {

using AlertMenuRows = paLuaRange<1, CMenuWidget::kMaxDisplayCount, "a display count from 1 to 1024">;

CAlertOptionMenuWidget* makeAlertOptionMenu(CTextureDrawAide* aide, AlertMenuRows rows)
{
    // The argument type limits the count to 1 to 1024, so the narrowing to int32_t loses nothing.
    return new CAlertOptionMenuWidget(aide, int32_t(rows.value));
}

// An unknown name is no font (the default one).
void alertMenuSetFonts(CAlertOptionMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* name)
{
    menu.setFont(luaUiFontRenderer(L, engine, "CAlertOptionMenuWidget.setFonts")->getFontByName(name));
}

void alertMenuLoadTextures(CAlertOptionMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* name)
{
    menu.adoptHighlight(luaLoadUiTexture(L, engine, name, "CAlertOptionMenuWidget.loadTextures"));
}

} // namespace

void luaRegisterCAlertOptionMenuWidget(paLuaTableScope& scope)
{
    using A = CAlertOptionMenuWidget;
    // The base class and the draw aide are registered before the class that names them, one as its
    // parent and the other as its factory's argument.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<A, CMenuWidget>(scope, "CAlertOptionMenuWidget")
        .handleFactory<&makeAlertOptionMenu>()
        .method("clearItems", &A::clearItems)
        .method("addItem", &A::addItem)
        .method("setFonts", &alertMenuSetFonts)
        .method("loadTextures", &alertMenuLoadTextures)
        .method("scrollBy", &A::scrollBy)
        .field("highlightH", &A::highlightH)
        .field("textX", &A::textX)
        .field("textY", &A::textY)
        .field("pulseSize", &A::pulseSize)
        .field("textCentered", &A::textCentered)
        .field("textColourNormal", &A::textColourNormal)
        .field("textColourHighlighted", &A::textColourHighlighted)
        .field("pulseColour", &A::pulseColour);
}
