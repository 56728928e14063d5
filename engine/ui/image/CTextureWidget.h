#pragma once
// One texture drawn as a quad on the virtual screen through a draw aide:
// plain, stretched about fixed caps (across, down or both ways) or tiled,
// with a colour, a rotation and a part of the texture, and animations that
// cannot be stopped once started (the frame strip stops by itself when it
// does not loop): a pulsing alpha, a spin, a frame strip, and two repeating
// ramps that fade or grow the quad.
//
// The pulse steps once per update, whatever the frame time: a ramp of n
// seconds takes n x 30 updates.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CFrameStepAnimation.h"
#include "engine/ui/draw/CTextureRepeatRamp.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"

class CTexture2;
class CTextureDrawAide;
class CTextureWidget;
class CTextureWidgetTestPeer;
PA_LUA_CLASS(CTextureWidget, g_CTextureWidgetClassInfo);

class CTextureWidget : public CWidget {
public:
    // Pulse ramps are counted in updates of a 30 Hz frame.
    static constexpr float kPulseUpdatesPerSecond = 30.0f;

    explicit CTextureWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CTextureWidgetClassInfo)

    // Gives the texture back.
    void dispose() override;
    // The base update; then, unless disabled without an automatic fade or
    // at a fader of exactly 0, the animations step and, once the texture has
    // loaded, the quad is drawn (the fade ramp's value replacing the fader's).
    void update(CEngineServices* engine, float dt) override;
    bool isLoaded() const override;
    void setX(float x) override;
    void setY(float y) override;

    // Takes over the caller's reference, giving back the one held before.
    void adoptTexture(CTexture2* texture);
    // Adds a reference of its own to the texture (null: none), giving back
    // the one held before.
    void setTexture(CTexture2* texture);
    CTexture2* getTexture() const { return m_texture; }
    // The texture's name, "nil" without one.
    paString getTextureName() const;

    // uvRect = (left, top, right - left, bottom - top).
    void setUvs(float left, float top, float right, float bottom);
    void setColour(const vec4& colour);
    void setRotation(float degrees) { m_quad.rotation = degrees; }
    void pulse(float rampSeconds, float holdSeconds);
    // The flag is accepted and means nothing.
    void spin(bool flag, float periodSeconds);
    void frameStep(int32_t rows, int32_t columns, float period, bool loop);
    void growRepeat(float start, float end, float period, float before, float from, float to);
    void fadeRepeat(float start, float end, float period, float before, float from, float to);

    // As set; negative follows the texture's size.
    float getW() const { return m_width; }
    float getH() const { return m_height; }
    void setW(float width);
    void setH(float height);

    bool stretchHoriz = false;
    bool stretchVert = false;
    bool tile = false;

private:
    friend class CTextureWidgetTestPeer;

    // The quad's rectangle from the position and the drawn size.
    void placeQuad();
    void stepPulse(float dt);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CUIQuad m_quad;
    float m_width = -1.0f;
    float m_height = -1.0f;
    CTexture2* m_texture = nullptr; // lifetime: owns one reference, given back by dispose or a new texture
    CFrameStepAnimation m_frameStep;
    CTextureRepeatRamp m_fadeRepeat;
    CTextureRepeatRamp m_growRepeat;
    float m_pulseValue = 0.0f;
    float m_pulseStep = 0.0f;
    float m_pulseHold = 0.0f;
    float m_pulseElapsed = 0.0f;
    bool m_pulseActive = false;
    float m_spinAngle = 0.0f;
    float m_spinRate = 0.0f;
    bool m_spinActive = false;
};

// "CTextureWidget" (base "CWidget", made with the draw aide): load(engine,
// name), setTexture(texture or nil), setUvs(left, top, right, bottom),
// setColour(colour), setRotation(degrees), pulse(ramp, hold), spin(flag,
// period), frameStep(rows, columns, period, loop), growRepeat and
// fadeRepeat(start, end, period, before, from, to); properties w, h,
// stretchHoriz, stretchVert, tile, and the read-only texture (its name, or
// "nil"). Run by the generic widget module at its place, last.
void luaRegisterCTextureWidget(paLuaTableScope& scope);
