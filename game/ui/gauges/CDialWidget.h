#pragma once
// The HUD's timing dial: a face of one image and its mirror, a needle that
// turns with a value (value x 180 degrees + 90, so a span of 1 sweeps half
// a turn), an optional target zone of up to 32 notches every 0.025 between
// its ends with a target needle at each end, and a text plate of fixed size
// under the centre. All images come from one atlas.
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"

#include <cstdint>

class CTexture2;
class CTextureDrawAide;
class CDialWidget;
PA_LUA_CLASS(CDialWidget, g_CDialWidgetClassInfo);

class CDialWidget : public CWidget {
public:
    static constexpr int32_t kNotches = 32;
    // The zone's notch spacing, in value.
    static constexpr float kNotchStep = 0.025f;
    // The text plate's size whatever its image.
    static constexpr float kPlateW = 91.0f, kPlateH = 17.0f;

    struct Notch {
        CUIQuad quad;
        float angle = 0.0f; // value, not degrees
        bool visible = false;
    };

    explicit CDialWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CDialWidgetClassInfo)

    // Gives back the atlas.
    void dispose() override;
    // Nothing at all until the atlas loads (nor while disabled with a
    // negative automatic fade); else the face, the zone when shown, the
    // plate and the needle, about the widget's position as the centre.
    void update(CEngineServices* engine, float dt) override;
    bool isLoaded() const override;

    // Takes over the caller's reference, giving back the one held.
    void setAtlas(CTexture2* texture);
    // Each: size in virtual pixels, the rectangle's corners as atlas
    // fractions. The needle and the notches are drawn twice as tall, turning
    // about the middle; the target needles twice as wide.
    void loadBackground(float w, float h, float left, float top, float right, float bottom);
    void loadTextBackground(float w, float h, float left, float top, float right, float bottom);
    void loadNeedle(float w, float h, float left, float top, float right, float bottom);
    void loadTargetNeedle(float w, float h, float left, float top, float right, float bottom);
    void loadTargetNotch(float w, float h, float left, float top, float right, float bottom);
    void setNeedle(float value) { m_needle = value; }
    // Lays the notches out afresh: every 0.025 strictly between the ends.
    void setTargetZone(float start, float end);
    void showTargetZone() { m_targetZoneShown = true; }
    void hideTargetZone() { m_targetZoneShown = false; }

    const Notch& notch(int32_t i) const { return m_notches[i]; }

private:
    Notch m_notches[kNotches];
    CUIQuad m_background, m_backgroundMirrored, m_targetNeedle, m_targetNeedleFlipped, m_needleQuad, m_textBackground;
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_atlas = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    float m_needle = 0.0f;
    float m_targetZoneStart = 0.0f;
    float m_targetZoneEnd = 0.0f;
    bool m_targetZoneShown = false;
};

// "CDialWidget" (base "CWidget", made with the draw aide): loadAtlas(engine,
// name), loadBackground, loadTextBackground, loadNeedle, loadTargetNeedle,
// loadTargetNotch (each w, h, left, top, right, bottom), setNeedle(value),
// setTargetZone(start, end), showTargetZone, hideTargetZone. On the
// start-up registration list.
extern int32_t g_CDialWidgetRegistration;
void luaRegisterCDialWidget(paLuaTableScope& scope);
