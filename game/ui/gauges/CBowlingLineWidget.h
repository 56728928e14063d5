#pragma once
// The HUD's bowling line: a bar of a stretched middle piece between two end
// caps (the left one the right one mirrored), and a ball marker placed along
// it by a position from -1 (left cap) through 0 to +1 (right cap), tinted
// from white towards red over the outer 15 % of each half.
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"

class CTexture2;
class CTextureDrawAide;
class CBowlingLineWidget;
PA_LUA_CLASS(CBowlingLineWidget, g_CBowlingLineWidgetClassInfo);

class CBowlingLineWidget : public CWidget {
public:
    explicit CBowlingLineWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CBowlingLineWidgetClassInfo)

    // Gives back the atlas.
    void dispose() override;
    // Nothing at all until the atlas loads (nor while disabled with a
    // negative automatic fade); else the middle piece, the right cap, the
    // left cap and the ball, each centred on the widget's y.
    void update(CEngineServices* engine, float dt) override;
    bool isLoaded() const override;

    // Takes over the caller's reference, giving back the one held.
    void setAtlas(CTexture2* texture);
    // Sizes in virtual pixels; the rectangle's corners as atlas fractions.
    void loadLine(float w, float h, float left, float top, float right, float bottom);
    void loadLineEnd(float w, float h, float left, float top, float right, float bottom);
    void loadBall(float w, float h, float left, float top, float right, float bottom);
    void setBallPos(float pos) { m_ballPos = pos; }
    void setWidth(float width) { m_width = width; }

    const CUIQuad& lineQuad() const { return m_line; }
    const CUIQuad& lineEndQuad() const { return m_lineEnd; }
    const CUIQuad& lineEndMirroredQuad() const { return m_lineEndMirrored; }
    const CUIQuad& ballQuad() const { return m_ball; }

    // Where the ball's red tint starts, and its rate: full red at the ends.
    static constexpr float kTintStart = 0.85f;
    static constexpr float kTintRate = 6.666668f;

private:
    CUIQuad m_line, m_lineEnd, m_lineEndMirrored, m_ball;
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_atlas = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    float m_width = 128.0f;
    float m_ballPos = 0.0f;
};

// "CBowlingLineWidget" (base "CWidget", made with the draw aide):
// loadAtlas(engine, name), loadLine, loadLineEnd, loadBall (each w, h,
// left, top, right, bottom), setBallPos(pos), setWidth(w). On the start-up
// registration list.
extern int32_t g_CBowlingLineWidgetRegistration;
void luaRegisterCBowlingLineWidget(paLuaTableScope& scope);
