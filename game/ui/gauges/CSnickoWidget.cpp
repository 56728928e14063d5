/*
 * Turns the time since a contact, and its strength, into a row of bars that spike and fall flat
 * again. setSnickInput stores the two values; update asks envelope for the burst's height and
 * phase, then shapes each bar with a cosine wave and noise. m_barQuad is the shared template: the
 * setters write position, size, atlas area and colour into it, and each bar is drawn from an
 * altered copy.
 */
#include "game/ui/gauges/CSnickoWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/math/random/paNoise3.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"

#include <cmath>

namespace {

constexpr float kSnickoPi = 3.14159265358979f;

float snickoClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

CSnickoWidget::CSnickoWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CSnickoWidget::dispose() { releaseUiTexture(m_texture); }

void CSnickoWidget::setX(float x)
{
    // The base goes first because refreshBarQuad reads the position back through getX.
    CWidget::setX(x);
    refreshBarQuad();
}

void CSnickoWidget::setY(float y)
{
    CWidget::setY(y);
    refreshBarQuad();
}

void CSnickoWidget::setW(float w)
{
    m_w = w;
    refreshBarQuad();
}

void CSnickoWidget::setH(float h)
{
    m_h = h;
    refreshBarQuad();
}

void CSnickoWidget::refreshBarQuad()
{
    m_barQuad.x = getX();
    m_barQuad.y = getY();
    m_barQuad.w = m_w;
    m_barQuad.h = m_h;
}

void CSnickoWidget::setSnickInput(float time, float strength)
{
    m_snickTime = time;
    // This is the same field scripts set as volumeScale, so a script's value lasts only until the
    // next feed.
    volumeScale = strength;
}

void CSnickoWidget::setTexture(CTexture2* texture) { holdUiTexture(m_texture, texture); }

void CSnickoWidget::adoptTexture(CTexture2* texture) { replaceUiTexture(m_texture, texture); }

void CSnickoWidget::setUvs(float left, float top, float right, float bottom)
{
    m_barQuad.uvRect[0] = left;
    m_barQuad.uvRect[1] = top;
    // The quad stores an origin and a size, not two corners: left 0.25 and right 0.75 give a width
    // of 0.5.
    m_barQuad.uvRect[2] = right - left;
    m_barQuad.uvRect[3] = bottom - top;
}

void CSnickoWidget::setColour(const vec4& colour) { copyColour(colour, m_barQuad.white); }

// `quicken` must lie strictly between 0 and 1, as the phase divides by both q and 1 - q. With
// speed 3 and quicken 0.05 the peak comes at 0.05 / 3, about 0.017 seconds, and the end at about
// 0.033. A time of 0.01 gives s = 0.03, a phase of about 0.91 and an envelope of about 0.62.
float CSnickoWidget::envelope(float time, float* phase) const
{
    const float s = speed * time, q = quicken;
    // 0 at s = q^2, the peak at s = q, back to 0 at s = q (2 - q).
    const float phi = ((s - q) / (1.0f - q) + s / q) * kSnickoPi / 2.0f;
    // Handed out before the cap, so it keeps growing after the burst; update applies its own cap
    // where it needs one.
    if (phase)
        *phase = phi;
    // Without the cap the sine would turn positive again later and repeat the burst.
    const float capped = phi < kSnickoPi ? phi : kSnickoPi;
    const float rise = paSin(capped);
    // Before the burst the sine is negative, and a negative base with a fractional exponent has no
    // real power.
    return rise > 0.0f ? paPow(rise, envelopeExponent) : 0.0f;
}

void CSnickoWidget::update(CEngineServices* engine, float dt)
{
    // Runs ahead of the checks below, so the base widget is updated even when no trace is drawn.
    CWidget::update(engine, dt);
    if (!isEnabled() && getAutoFadeOnEnabledToggle() < 0.0f)
        return;
    const float a = m_fader.value;
    m_barQuad.alpha = a;
    if (a == 0.0f)
        return;
    beginScissor(engine);
    // The test on `bars` also guards the divisions by n below.
    if (m_texture && m_texture->isLoaded() && m_snickTime > 0.0f && bars > 0) {
        refreshBarQuad();
        float phi = 0.0f;
        const float amplitude = envelope(m_snickTime, &phi);
        const float bigPhi = phi < kSnickoPi ? phi : kSnickoPi;
        const int32_t n = bars;
        // b is one bar's width and d the phase step between neighbours: 20 bars over 200 give 10
        // and 0.025.
        const float b = m_w / float(n), d = 0.5f / float(n);
        // Centres the phase offsets on the middle of the row: 20 bars run from -10 to 9.
        const int32_t first = -(n / 2);
        const float limit = bounce * kSnickoPi;
        const float x0 = m_barQuad.x, y0 = m_barQuad.y;
        for (int32_t j = 0; j < n; ++j) {
            // Outside the burst every bar is flat; the wave is not evaluated
            // there (a contact far away would make it infinite).
            float height = 0.0f;
            if (amplitude > 0.0f) {
                const float u = float(first + j) * d + phi;
                // Past the limit the wave holds one value, so a small `bounce` stops the
                // oscillation early.
                const float wave = paCos(snickoClamp(timeScale * u, -limit, limit));
                // The noise is sampled from the wave and amplitude, not drawn at random, so a
                // repeated input gives the same bars.
                const float noise = snickoClamp(0.5f * noise3Sample(wave, 0.0f, amplitude), -0.5f, 0.5f);
                // Noise adds at most 0.5 to a wave of at most 1, so the height can reach 1.5 times
                // amplitude times volumeScale.
                height = std::fabs(paSin(u * bigPhi) * (noise + wave)) * amplitude * volumeScale;
            }
            // With the default scales of 1 and 0, every second bar has no height, which leaves
            // gaps between the spikes.
            const float k = (j % 2 == 0) ? scale1 : scale2;
            CUIQuad bar = m_barQuad;
            bar.x = x0 + float(j) * b;
            bar.w = b;
            // A positive scale grows the bar up from the middle line, a negative one down. With
            // m_h 100 and height 0.4, a scale of 1 covers y0 + 30 to y0 + 50, and -1 covers y0 +
            // 50 to y0 + 70.
            bar.y = k >= 0.0f ? y0 + (1.0f - k * height) * m_h / 2.0f : y0 + m_h / 2.0f;
            bar.h = std::fabs(k) * m_h * height / 2.0f;
            m_aide->drawImageCell(m_texture, m_aide->cellShader(), bar);
        }
    }
    endScissor(engine);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CSnickoWidgetClassInfo;

namespace {

void snickoLoad(CSnickoWidget& snicko, lua_State* L, CEngineServices* engine, const char* name)
{
    snicko.adoptTexture(luaLoadUiTexture(L, engine, name, "CSnickoWidget.load"));
}

void snickoSetTexture(CSnickoWidget& snicko, paLuaOptional<CTexture2*> texture)
{
    // Passing nil from Lua lets the held texture go.
    snicko.setTexture(texture.present ? texture.value : nullptr);
}

void snickoFeedFromHotSpots(CHotSpotFilter& filter, CSnickoWidget& snicko) { filter.updateSnick(snicko); }

} // namespace

void luaRegisterCSnickoWidget(paLuaTableScope& scope)
{
    using W = CSnickoWidget;
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaRunClassRegistration(scope, g_CHotSpotFilterRegistration);
    luaBeginClass<W, CWidget>(scope, "CSnickoWidget")
        .handleConstructor<CTextureDrawAide*>()
        .property("w", &W::getW, &W::setW)
        .property("h", &W::getH, &W::setH)
        .method("load", &snickoLoad)
        .method("setTexture", &snickoSetTexture)
        .method("setUvs", &W::setUvs)
        .method("setColour", &W::setColour)
        .field("bars", &W::bars)
        .field("volumeScale", &W::volumeScale)
        .field("bounce", &W::bounce)
        .field("timeScale", &W::timeScale)
        .field("speed", &W::speed)
        .field("scale1", &W::scale1)
        .field("scale2", &W::scale2)
        .field("quicken", &W::quicken);
    // Adds to a class that already exists, so the filter's own registration has to run first, as
    // it does above.
    luaContinueClass<CHotSpotFilter>(scope).method("updateSnick", &snickoFeedFromHotSpots);
}
