#pragma once
// A strip of atlas pieces laid side by side with one text ending at a set x
// inside it: the bottom label of the in-game screens.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"
#include "engine/ui/paWidgetFont.h"

class CTexture2;
class CTextureDrawAide;
class CInGameBottomLabelWidget;
PA_LUA_CLASS(CInGameBottomLabelWidget, g_CInGameBottomLabelWidgetClassInfo);

class CInGameBottomLabelWidget : public CWidget {
public:
    explicit CInGameBottomLabelWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CInGameBottomLabelWidgetClassInfo)

    // Gives back the atlas.
    void dispose() override;
    // Nothing while disabled or before the atlas has loaded; else the
    // pieces from the widget's position rightwards, then the label.
    void update(CEngineServices* engine, float dt) override;
    bool isLoaded() const override;

    // Takes over the caller's reference, giving back the one held.
    void setAtlas(CTexture2* texture);
    void backgroundAdd(float w, float h, float uMin, float vMin, float uMax, float vMax);
    const paGrowArray<CUIQuad>& backgroundPieces() const { return m_background; }

    float labelRightX = 0.0f; // the label's right end, from the widget's x
    float labelY = 0.0f;
    paString label;
    paWidgetFont labelFont;
    vec4 labelColour{0.0f, 0.0f, 0.0f, 0.0f};

private:
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_atlas = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    paGrowArray<CUIQuad> m_background;
};

extern int32_t g_CInGameBottomLabelWidgetRegistration;
// "CInGameBottomLabelWidget" (base "CWidget", made with the draw aide):
// loadAtlas(engine, name), backgroundAdd(w, h, uMin, vMin, uMax, vMax);
// properties labelRightX, labelY, label, labelFont, labelColour. On the
// start-up registration list.
void luaRegisterCInGameBottomLabelWidget(paLuaTableScope& scope);
