#pragma once
// A travelling glint along another widget's bar: after a random pause a glow
// image fades in at a random point of a horizontal span of the linked
// widget, slides towards the span's far half at a random speed for a random
// lifetime, and fades away at the end of its life or before it would leave
// the span. Every call advances it by a fixed 1/30 s, whatever dt is, and it
// never runs the base update (its own fader plays no part).
#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"
#include "engine/ui/widgets/CWidgetFader.h"

class CTexture2;
class CTextureDrawAide;
class CBarGlowWidget;
PA_LUA_CLASS(CBarGlowWidget, g_CBarGlowWidgetClassInfo);

class CBarGlowWidget : public CWidget {
public:
    // The step each update counts as, in seconds.
    static constexpr float kStep = 1.0f / 30.0f;
    static constexpr float kFadeInDuration = 0.2f;
    // Also how far ahead the span's ends are looked for.
    static constexpr float kFadeOutDuration = 0.6f;
    static constexpr float kMinGap = 1.0f;
    static constexpr float kMaxGap = 4.0f;
    static constexpr float kMinPixelsPerSec = 60.0f;
    static constexpr float kMaxPixelsPerSec = 130.0f;
    static constexpr float kMinDuration = 2.0f;
    static constexpr float kMaxDuration = 8.0f;

    // Seeded from the clock: glints differ from run to run, which is the point.
    explicit CBarGlowWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CBarGlowWidgetClassInfo)

    // Gives the glow texture back.
    void dispose() override;
    // Nothing unless this widget and a linked one are both enabled.
    void update(CEngineServices* engine, float dt) override;

    // Takes the texture (its reference, the caller's, is now the widget's;
    // the one held before is given back).
    void setGlow(CTexture2* texture);
    // The linked widget is watched, not held: its end is a Lua error at the
    // next update.
    void setupLink(CWidget* widget, float x, float y, float w);
    void setLinkedWidget(CWidget* widget);
    // The linked widget, null when none; one that ended is the Lua error.
    CWidget* getLinkedWidget() const;
    // For tests and replays of a look: the generator's seed.
    void seed(int32_t value) { m_random = Random(value); }

    bool isGlowing() const { return m_glowing; }
    float getGapTimer() const { return m_gapTimer; }
    float getSpeed() const { return m_speed; }
    float getGlowOffset() const { return m_glowOffset; }
    const CWidgetFader& glowFader() const { return m_glowFader; }
    const CWidgetFader& lifeFader() const { return m_lifeFader; }

    float linkedX = 0.0f; // left end of the span, from the linked widget
    float linkedY = 0.0f; // top of the glow, from the linked widget
    float linkedW = 0.0f; // length of the span

private:
    void startGlint();
    float glowWidth() const;

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    Random m_random;
    CUIQuad m_glowQuad;
    CTexture2* m_glowTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    paLuaWatched<CWidget> m_linked;
    bool m_linkSet = false;
    float m_gapTimer = 0.0f;
    bool m_glowing = false;
    CWidgetFader m_glowFader;
    CWidgetFader m_lifeFader;
    float m_speed = 0.0f;
    float m_glowOffset = 0.0f;
};

extern int32_t g_CBarGlowWidgetRegistration;
// "CBarGlowWidget" (base "CWidget", made with the draw aide; on the start-up
// registration list): loadGlow(engine, name), setupLink(widget, x, y, w);
// the numbers fadeInDuration, fadeOutDuration, minGap, maxGap,
// minPixelsPerSec, maxPixelsPerSec, minDuration, maxDuration; properties
// linkedWidget, linkedX, linkedY, linkedW.
void luaRegisterCBarGlowWidget(paLuaTableScope& scope);
