/*
 * Runs a glint along another widget's bar as a two-state cycle of waiting and glowing. While
 * waiting, update counts a gap down, and startGlint picks position, direction, speed and lifetime
 * once it drops below zero. While glowing, update moves and draws the quad until the glow fader
 * reaches zero, then picks a new gap. One fader gives the opacity; the other is just a clock for
 * the lifetime.
 */
#include "game/ui/chrome/CBarGlowWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"

CBarGlowWidget::CBarGlowWidget(CTextureDrawAide* aide) : m_aide(aide), m_random(Random::fromClock()) {}

void CBarGlowWidget::dispose() { releaseUiTexture(m_glowTexture); }

void CBarGlowWidget::setGlow(CTexture2* texture) { replaceUiTexture(m_glowTexture, texture); }

void CBarGlowWidget::setupLink(CWidget* widget, float x, float y, float w)
{
    setLinkedWidget(widget);
    linkedX = x;
    linkedY = y;
    linkedW = w;
}

void CBarGlowWidget::setLinkedWidget(CWidget* widget)
{
    // The flag remembers that a widget was given, which lets getLinkedWidget tell a link never
    // made from one whose widget has ended.
    m_linked.reset(widget);
    m_linkSet = widget != nullptr;
}

CWidget* CBarGlowWidget::getLinkedWidget() const
{
    return watchedOrGone(m_linked, m_linkSet, "CBarGlowWidget.update", "linked widget");
}

float CBarGlowWidget::glowWidth() const { return m_glowTexture ? float(m_glowTexture->getWidth()) : 0.0f; }

void CBarGlowWidget::startGlint()
{
    m_glowing = true;
    // Offsets are for the glow's left edge, so its width comes off the span: 200 less a 40 wide
    // glow leaves 0 to 160, and a start at 50 lies below 80 and runs right.
    const float range = linkedW - glowWidth();
    m_glowOffset = range * float(m_random.nextFloat01());
    // A glint in the left half runs right, one in the right half left.
    const float direction = m_glowOffset < range * 0.5f ? 1.0f : -1.0f;
    m_speed = direction * m_random.nextFloatInRange(kMinPixelsPerSec, kMaxPixelsPerSec);
    m_lifeFader.fadeIn(m_random.nextFloatInRange(kMinDuration, kMaxDuration));
    m_glowFader.fadeIn(kFadeInDuration);
}

void CBarGlowWidget::update(CEngineServices*, float)
{
    if (!isEnabled() || !isLoaded())
        return;
    const CWidget* linked = getLinkedWidget();
    if (!linked || !linked->isEnabled())
        return;
    if (!m_glowing) {
        // The timer starts at zero, so the first update to get here goes negative and starts a
        // glint without a pause.
        m_gapTimer -= kStep;
        if (m_gapTimer < 0.0f)
            startGlint();
        else
            return;
    }
    const float v = m_glowFader.update(kStep);
    // Zero opacity means the glint has ended, so the fade-in has to give more than zero on its
    // first step.
    if (v <= 0.0f) {
        m_gapTimer = m_random.nextFloatInRange(kMinGap, kMaxGap);
        m_glowing = false;
        m_lifeFader.fadeOut(0.0f);
        return;
    }
    m_glowOffset += m_speed * kStep;
    m_glowQuad.alpha = v;
    m_glowQuad.x = linked->getX() + getX() + linkedX + m_glowOffset;
    m_glowQuad.y = linked->getY() + getY() + linkedY;
    if (m_glowTexture) {
        m_glowQuad.w = float(m_glowTexture->getWidth());
        m_glowQuad.h = float(m_glowTexture->getHeight());
        m_aide->drawImageCell(m_glowTexture, m_aide->cellShader(), m_glowQuad);
    }
    // Neither lifetime nor span is checked during a fade, so a fade-out is not restarted and the
    // lifetime counts from the end of the fade-in.
    if (m_glowFader.isFading())
        return;
    if (m_lifeFader.update(kStep) >= 1.0f) {
        m_glowFader.fadeOut(kFadeOutDuration);
        return;
    }
    // Where the glint will be once a fade-out started now has finished.
    const float left = linked->getX() + linkedX;
    // At 100 pixels a second this looks 60 pixels ahead; the fade-out begun below lasts 0.5 s, so
    // the glint is gone after 50.
    const float ahead = m_glowQuad.x + kFadeOutDuration * m_speed;
    if (ahead < left || ahead > left + linkedW - glowWidth())
        m_glowFader.fadeOut(kFadeOutDuration - 0.1f);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CBarGlowWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBarGlowWidget, g_CBarGlowWidgetRegistration);

namespace {

void barGlowLoadGlow(CBarGlowWidget& glow, lua_State* L, CEngineServices* engine, const char* name)
{
    glow.setGlow(luaLoadUiTexture(L, engine, name, "CBarGlowWidget.loadGlow"));
}

} // namespace

void luaRegisterCBarGlowWidget(paLuaTableScope& scope)
{
    using G = CBarGlowWidget;
    // The base class and the constructor's argument class are registered before the class that
    // names them.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<G, CWidget>(scope, "CBarGlowWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("loadGlow", &barGlowLoadGlow)
        .method("setupLink", &G::setupLink)
        .number("fadeInDuration", G::kFadeInDuration)
        .number("fadeOutDuration", G::kFadeOutDuration)
        .number("minGap", G::kMinGap)
        .number("maxGap", G::kMaxGap)
        .number("minPixelsPerSec", G::kMinPixelsPerSec)
        .number("maxPixelsPerSec", G::kMaxPixelsPerSec)
        .number("minDuration", G::kMinDuration)
        .number("maxDuration", G::kMaxDuration)
        .property("linkedWidget", &G::getLinkedWidget, &G::setLinkedWidget)
        .field("linkedX", &G::linkedX)
        .field("linkedY", &G::linkedY)
        .field("linkedW", &G::linkedW);
}
