/*
 * Draws one rectangle blended between two colours, clipped by the widget's own scissor. The
 * setters write straight into m_quad, which serves as the stored state as well as what is drawn,
 * so update adds just the fader's alpha before drawing.
 */
#include "engine/ui/widgets/CGradientWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"

CGradientWidget::CGradientWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CGradientWidget::dispose() { releaseUiTexture(m_texture); }

void CGradientWidget::setTexture(CTexture2* texture) { replaceUiTexture(m_texture, texture); }

void CGradientWidget::setX(float x)
{
    // Both copies are needed: the base keeps the position that getX and linked widgets read, while
    // update never copies it into the quad.
    CWidget::setX(x);
    m_quad.x = x;
}

void CGradientWidget::setY(float y)
{
    CWidget::setY(y);
    m_quad.y = y;
}

void CGradientWidget::setSize(float w, float h)
{
    m_quad.w = w;
    m_quad.h = h;
}

void CGradientWidget::setColours(const vec4& first, const vec4& second)
{
    copyColour(first, m_quad.white);
    copyColour(second, m_quad.black);
}

void CGradientWidget::update(CEngineServices* engine, float dt)
{
    // A negative toggle time means no automatic fade, so a disabled widget stops here. With 0.5 it
    // carries on, and the fader takes the alpha down.
    if (!isLoaded() || (!isEnabled() && getAutoFadeOnEnabledToggle() < 0.0f))
        return;
    CWidget::update(engine, dt);
    if (!m_texture)
        return;
    // No return may come between this and endScissor, or the clip would stay on for widgets drawn
    // later.
    beginScissor(engine);
    m_quad.alpha = m_fader.value;
    m_aide->drawImageCell(m_texture, m_aide->gradientShader(), m_quad);
    endScissor(engine);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CGradientWidgetClassInfo;

namespace {

void gradientLoadTexture(CGradientWidget& widget, lua_State* L, CEngineServices* engine, const char* name)
{
    widget.setTexture(luaLoadUiTexture(L, engine, name, "CGradientWidget.loadTexture"));
}

} // namespace

void luaRegisterCGradientWidget(paLuaTableScope& scope)
{
    using G = CGradientWidget;
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<G, CWidget>(scope, "CGradientWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("setSize", &G::setSize)
        .method("setColours", &G::setColours)
        .method("loadTexture", &gradientLoadTexture)
        .property("w", &G::getW)
        .property("h", &G::getH);
}
