#pragma once
// The edge-detection trace: a row of thin bars across a w by h rectangle
// that lie flat until a contact, then burst into a noisy spike that rises
// and dies away within a fraction of a second. Its one input is the time
// since the nearest contact and that contact's strength, which the hot-spot
// filter feeds it; each frame's trace is a pure function of that input and
// the shape properties, so the same time always draws the same trace.
#include "engine/sceneasset/frame/CHotSpotFilter.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"

#include <cstdint>

class CTexture2;
class CTextureDrawAide;
class CSnickoWidget;
PA_LUA_CLASS(CSnickoWidget, g_CSnickoWidgetClassInfo);

class CSnickoWidget : public CWidget, public ISnickInput {
public:
    explicit CSnickoWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CSnickoWidgetClassInfo)

    // Gives back the texture.
    void dispose() override;
    // The base update always; then, unless disabled with a negative
    // automatic fade or fully faded, the bars when the texture has loaded
    // and the contact has happened (a positive time).
    void update(CEngineServices* engine, float dt) override;
    // The trace needs nothing loaded to run its base update.
    bool isLoaded() const override { return true; }
    // The base behaviour, then the bar template follows the position.
    void setX(float x) override;
    void setY(float y) override;
    // The hot-spot filter's feed: the time becomes snickTime, the strength
    // volumeScale.
    void setSnickInput(float time, float strength) override;

    // Takes a reference of its own to the texture (null lets it go).
    void setTexture(CTexture2* texture);
    // Takes over the caller's reference, giving back the one held.
    void adoptTexture(CTexture2* texture);
    void setUvs(float left, float top, float right, float bottom);
    void setColour(const vec4& colour);
    float getW() const { return m_w; }
    float getH() const { return m_h; }
    void setW(float w);
    void setH(float h);

    // The burst's envelope at a time: 0 outside the burst, rising to 1 at
    // its peak; and the phase the bars' wave runs at.
    float envelope(float time, float* phase = nullptr) const;

    const CUIQuad& barQuad() const { return m_barQuad; }
    float getSnickTime() const { return m_snickTime; }

    float timeScale = 5.2f;
    float bounce = 1000.0f;
    float volumeScale = 1.0f;
    float speed = 3.0f;
    float scale1 = 1.0f;
    float scale2 = 0.0f;
    float envelopeExponent = 2.0f;
    float quicken = 0.05f;
    int32_t bars = 20;

private:
    void refreshBarQuad();

    CUIQuad m_barQuad;
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    float m_w = -1.0f;
    float m_h = -1.0f;
    CTexture2* m_texture = nullptr; // lifetime: owns one reference, given back by dispose or a new one
    float m_snickTime = 0.0f;
};

// "CSnickoWidget" (base "CWidget", made with the draw aide): load(engine,
// name), setTexture(texture or nil), setUvs(left, top, right, bottom),
// setColour(colour); properties w, h, bars, volumeScale, bounce, timeScale,
// speed, scale1, scale2, quicken. The feed is not a script method: it adds
// "updateSnick"(widget) to "CHotSpotFilter", whose library cannot name the
// widget. Run by the game widget hub's snicko row.
void luaRegisterCSnickoWidget(paLuaTableScope& scope);
