/*
 * Draws a shadow frame round a rectangle by stretching one texture over a set of thin lines. The
 * update takes the lines' places and strengths from outlineFrameLines, skips the sides switched
 * off, and sends the rest through a single reused quad. The base update must come first, as it
 * settles the position and fader value the lines depend on.
 */
#include "engine/ui/widgets/CDropShadowWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paOutlineFrame.h"
#include "engine/ui/paUiTextures.h"

CDropShadowWidget::CDropShadowWidget(CTextureDrawAide* aide) : m_aide(aide)
{
    // The colour is set once here; update changes just the quad's place, size and alpha.
    m_shadowQuad.white[0] = m_shadowQuad.white[1] = m_shadowQuad.white[2] = 0.0f;
    m_shadowQuad.white[3] = 1.0f;
}

void CDropShadowWidget::dispose() { releaseUiTexture(m_utilTexture); }

// The script keeps its own reference to the texture it passes, so a further one is taken, unlike
// the loaders that hand theirs over.
void CDropShadowWidget::setUtilTexture(CTexture2* texture) { holdUiTexture(m_utilTexture, texture); }

void CDropShadowWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !isLoaded())
        return;
    CWidget::update(engine, dt);
    // Tested after the base update, so the fader and position still move on while there is no
    // texture.
    if (!m_utilTexture)
        return;
    paOutlineFrameLine lines[kOutlineFrameLines];
    outlineFrameLines(getX(), getY(), w, h, lines);
    // The frame's lines come in pairs, side by side: top, bottom, left, right.
    const bool sides[4] = {drawTop, drawBottom, drawLeft, drawRight};
    CUIShader* shader = m_aide->cellShader();
    for (int line = 0; line < kOutlineFrameLines; ++line) {
        if (!sides[line / 2])
            continue;
        m_shadowQuad.x = lines[line].x;
        m_shadowQuad.y = lines[line].y;
        m_shadowQuad.w = lines[line].w;
        m_shadowQuad.h = lines[line].h;
        // With the fader at 0.5, an inner line of 0.8 is drawn at 0.4 and an outer line of 0.4 at
        // 0.2.
        m_shadowQuad.alpha = m_fader.value * lines[line].alpha;
        m_aide->drawImageCell(m_utilTexture, shader, m_shadowQuad);
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CDropShadowWidgetClassInfo;

void luaRegisterCDropShadowWidget(paLuaTableScope& scope)
{
    using D = CDropShadowWidget;
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<D, CWidget>(scope, "CDropShadowWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("setUtilTexture", &D::setUtilTexture)
        .field("w", &D::w)
        .field("h", &D::h)
        .field("drawTop", &D::drawTop)
        .field("drawRight", &D::drawRight)
        .field("drawBottom", &D::drawBottom)
        .field("drawLeft", &D::drawLeft);
}
