/*
 * Keeps one quad description up to date and draws it through the aide at most once per update.
 * Setters and animations write into m_quad, and update settles the order: pulse, spin and frame
 * strip, then placement, then the fade and grow ramps, then the draw. Until the texture has
 * loaded, update stops before placement, while the pulse, spin and strip keep running. The widget
 * holds one counted texture reference, which load and setTexture replace and dispose gives back.
 */
#include "engine/ui/image/CTextureWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"

#include <algorithm>

CTextureWidget::CTextureWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CTextureWidget::dispose() { releaseUiTexture(m_texture); }

bool CTextureWidget::isLoaded() const { return m_texture && m_texture->isLoaded(); }

// For a reference the caller already owns, as load does with a fresh texture. Passing that one to
// setTexture would add a second count that nobody gives back.
void CTextureWidget::adoptTexture(CTexture2* texture) { replaceUiTexture(m_texture, texture); }

void CTextureWidget::setTexture(CTexture2* texture) { holdUiTexture(m_texture, texture); }

paString CTextureWidget::getTextureName() const
{
    return m_texture ? m_texture->name() : paString::fromCString("nil");
}

// The quad stores an origin and an extent, not two corners: (0.25, 0, 0.75, 1) becomes (0.25, 0,
// 0.5, 1).
void CTextureWidget::setUvs(float left, float top, float right, float bottom)
{
    m_quad.uvRect[0] = left;
    m_quad.uvRect[1] = top;
    m_quad.uvRect[2] = right - left;
    m_quad.uvRect[3] = bottom - top;
}

void CTextureWidget::setColour(const vec4& colour) { copyColour(colour, m_quad.white); }

// A ramp of 2 seconds gives a step of 1/60, so 60 updates from 0 to 1. The current value is not
// reset, so a second call climbs from wherever the pulse stands.
void CTextureWidget::pulse(float rampSeconds, float holdSeconds)
{
    m_pulseStep = 1.0f / (rampSeconds * kPulseUpdatesPerSecond);
    m_pulseHold = holdSeconds;
    m_pulseActive = true;
}

// A period of 4 seconds gives 90 degrees a second. A negative period turns the other way, which is
// why update also wraps angles below 0.
void CTextureWidget::spin(bool, float periodSeconds)
{
    m_spinRate = 360.0f / periodSeconds;
    m_spinActive = true;
}

void CTextureWidget::frameStep(int32_t rows, int32_t columns, float period, bool loop)
{
    m_frameStep.play(rows, columns, period, loop, m_quad);
}

void CTextureWidget::growRepeat(float start, float end, float period, float before, float from, float to)
{
    m_growRepeat.setup(start, end, period, before, from, to);
    m_growRepeat.setActive(true);
}

void CTextureWidget::fadeRepeat(float start, float end, float period, float before, float from, float to)
{
    m_fadeRepeat.setup(start, end, period, before, from, to);
    m_fadeRepeat.setActive(true);
}

void CTextureWidget::setW(float width)
{
    m_width = width;
    placeQuad();
}

void CTextureWidget::setH(float height)
{
    m_height = height;
    placeQuad();
}

// The base class must store the position first, because placeQuad reads it back through getX.
void CTextureWidget::setX(float x)
{
    CWidget::setX(x);
    placeQuad();
}

void CTextureWidget::setY(float y)
{
    CWidget::setY(y);
    placeQuad();
}

// Each side is settled by itself: a set size wins, then the loaded texture's size, and with
// neither the quad keeps what it had. With setW(200) and no height, a loaded 64 by 32 texture is
// drawn 200 by 32.
void CTextureWidget::placeQuad()
{
    m_quad.x = getX();
    m_quad.y = getY();
    const bool loaded = isLoaded();
    if (m_width >= 0.0f)
        m_quad.w = m_width;
    else if (loaded)
        m_quad.w = float(m_texture->getWidth());
    if (m_height >= 0.0f)
        m_quad.h = m_height;
    else if (loaded)
        m_quad.h = float(m_texture->getHeight());
}

void CTextureWidget::stepPulse(float dt)
{
    // The exact comparison works because the clamp below writes exactly 1. While at the top only
    // the hold time counts, in real seconds. The step was already turned negative on arrival, so 1
    // + step moves the value off the top and the next update carries on down.
    if (m_pulseValue == 1.0f) {
        m_pulseElapsed += dt;
        if (m_pulseElapsed > m_pulseHold)
            m_pulseValue = 1.0f + m_pulseStep;
        return;
    }
    m_pulseValue += m_pulseStep;
    // Reaching either end turns the direction round. Only the top is held; from 0 the next update
    // climbs again at once.
    if (m_pulseValue >= 1.0f || m_pulseValue <= 0.0f) {
        m_pulseStep = -m_pulseStep;
        m_pulseValue = std::clamp(m_pulseValue, 0.0f, 1.0f);
        m_pulseElapsed = 0.0f;
    }
}

void CTextureWidget::update(CEngineServices* engine, float dt)
{
    CWidget::update(engine, dt);
    // A disabled widget with an automatic fade set, 0 or more, carries on so that its fade can
    // still be drawn.
    if (!isEnabled() && getAutoFadeOnEnabledToggle() < 0.0f)
        return;
    float alpha = m_fader.value;
    // At exactly 0 nothing draws and nothing moves.
    if (alpha == 0.0f)
        return;
    if (m_pulseActive) {
        stepPulse(dt);
        // The pulse scales the fader instead of replacing it: a fader of 0.5 and a pulse of 0.4
        // give 0.2.
        alpha *= m_pulseValue;
    }
    if (m_spinActive) {
        m_spinAngle += m_spinRate * dt;
        // 350 plus 20 becomes 370 and wraps to 10. One correction is enough as long as an update
        // turns less than a full circle.
        if (m_spinAngle > 360.0f)
            m_spinAngle -= 360.0f;
        else if (m_spinAngle < 0.0f)
            m_spinAngle += 360.0f;
        // Written on each spinning update, so a rotation set by setRotation does not last once
        // spin has started.
        m_quad.rotation = m_spinAngle;
    }
    m_frameStep.update(dt, m_quad);
    if (!isLoaded())
        return;
    // Placed again each time, both to pick up the size of a texture that has just loaded and to
    // give the grow ramp the plain rectangle, not its last result. The alpha likewise has to be in
    // the quad before the fade ramp, which would otherwise be overwritten.
    placeQuad();
    m_quad.alpha = alpha;
    m_fadeRepeat.applyAlpha(dt, m_quad);
    m_growRepeat.applyGrow(dt, m_quad);
    beginScissor(engine);
    // The order decides: tile wins over both stretch flags, and the test for both flags has to
    // come before the single ones or the nine-slice case would never be reached.
    if (tile)
        m_aide->drawTiledCell(m_texture, m_quad);
    else if (stretchVert && stretchHoriz)
        m_aide->drawNineSliceCell(m_texture, m_aide->cellShader(), m_quad);
    else if (stretchVert)
        m_aide->drawVerticalCell(m_texture, m_aide->cellShader(), m_quad);
    else if (stretchHoriz)
        m_aide->drawHorizontalCell(m_texture, m_aide->cellShader(), m_quad);
    else
        m_aide->drawImageCell(m_texture, m_aide->cellShader(), m_quad);
    endScissor(engine);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CTextureWidgetClassInfo;

namespace {

void textureWidgetLoad(CTextureWidget& widget, lua_State* L, CEngineServices* engine, const char* name)
{
    widget.adoptTexture(luaLoadUiTexture(L, engine, name, "CTextureWidget.load"));
}

void textureWidgetSetTexture(CTextureWidget& widget, paLuaOptional<CTexture2*> texture)
{
    // An argument that is not present becomes null, which leaves the widget without a texture.
    widget.setTexture(texture.present ? texture.value : nullptr);
}

} // namespace

void luaRegisterCTextureWidget(paLuaTableScope& scope)
{
    using T = CTextureWidget;
    // The base class and the aide's class are registered first, since the class below names
    // CWidget as its base and takes an aide in its constructor.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<T, CWidget>(scope, "CTextureWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("load", &textureWidgetLoad)
        .method("setTexture", &textureWidgetSetTexture)
        .method("setUvs", &T::setUvs)
        .method("setColour", &T::setColour)
        .method("setRotation", &T::setRotation)
        .method("pulse", &T::pulse)
        .method("spin", &T::spin)
        .method("frameStep", &T::frameStep)
        .method("growRepeat", &T::growRepeat)
        .method("fadeRepeat", &T::fadeRepeat)
        .property("w", &T::getW, &T::setW)
        .property("h", &T::getH, &T::setH)
        .field("stretchHoriz", &T::stretchHoriz)
        .field("stretchVert", &T::stretchVert)
        .field("tile", &T::tile)
        .property("texture", &T::getTextureName);
}
