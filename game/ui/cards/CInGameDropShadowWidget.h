#pragma once
// Four strips cut from an atlas framing a w by h rectangle: above, below,
// left and right (the left one the right one mirrored). Their places are
// fixed when the script calls setTopInfo and setRightInfo, from the
// widget's position and size then: moving the widget moves nothing until
// those calls are made again.
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"

class CTexture2;
class CTextureDrawAide;
class CInGameDropShadowWidget;
PA_LUA_CLASS(CInGameDropShadowWidget, g_CInGameDropShadowWidgetClassInfo);

class CInGameDropShadowWidget : public CWidget {
public:
    explicit CInGameDropShadowWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CInGameDropShadowWidgetClassInfo)

    // Gives back the atlas.
    void dispose() override;
    // Nothing while disabled; else the right, left, bottom and top strips
    // at the fader's alpha, once the atlas is there.
    void update(CEngineServices* engine, float dt) override;

    // Takes over the caller's reference, giving back the one held.
    void setAtlas(CTexture2* texture);
    // The top and bottom strips (the first argument is not used).
    void setTopInfo(float unused, float thickness, float uMin, float vMin, float uMax, float vMax);
    // The right and left strips (the second argument is not used).
    void setRightInfo(float thickness, float unused, float uMin, float vMin, float uMax, float vMax);

    const CUIQuad& rightStrip() const { return m_right; }
    const CUIQuad& leftStrip() const { return m_left; }
    const CUIQuad& bottomStrip() const { return m_bottom; }
    const CUIQuad& topStrip() const { return m_top; }

    float w = 0.0f, h = 0.0f;

private:
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_atlas = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    CUIQuad m_right, m_left, m_bottom, m_top;
};

extern int32_t g_CInGameDropShadowWidgetRegistration;
// "CInGameDropShadowWidget" (base "CWidget", made with the draw aide):
// loadAtlas(engine, name), setTopInfo(unused, thickness, uMin, vMin, uMax,
// vMax), setRightInfo(thickness, unused, uMin, vMin, uMax, vMax);
// properties w, h. On the start-up registration list.
void luaRegisterCInGameDropShadowWidget(paLuaTableScope& scope);
