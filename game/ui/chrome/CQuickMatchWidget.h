#pragma once
// The backing panel of the quick-match screen: a w by h rectangle in three
// bands of equal height, each the front end's plain texture tinted with its
// own colour.
#include "engine/core/math/paVector.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"

class CTexture2;
class CTextureDrawAide;
class CQuickMatchWidget;
PA_LUA_CLASS(CQuickMatchWidget, g_CQuickMatchWidgetClassInfo);

class CQuickMatchWidget : public CWidget {
public:
    explicit CQuickMatchWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CQuickMatchWidgetClassInfo)

    // Gives the texture back.
    void dispose() override;
    // Nothing while disabled or loading (the fade waits too); else the bands
    // top to bottom.
    void update(CEngineServices* engine, float dt) override;
    // The texture there and loaded.
    bool isLoaded() const override;

    // Adds a reference of its own (the script keeps its texture); the one
    // held before is given back.
    void setUtilTexture(CTexture2* texture);

    vec4 topColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 middleColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 bottomColour{0.0f, 0.0f, 0.0f, 0.0f};
    float h = 100.0f; // the three bands together
    float w = 300.0f;

private:
    void drawBand(CUIQuad& quad, float y, float band, const vec4& colour);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_utilTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new one
    CUIQuad m_topQuad;
    CUIQuad m_middleQuad;
    CUIQuad m_bottomQuad;
};

extern int32_t g_CQuickMatchWidgetRegistration;
// "CQuickMatchWidget" (base "CWidget", made with the draw aide; on the
// start-up registration list): setUtilTexture(texture); properties w, h,
// topColour, middleColour, bottomColour.
void luaRegisterCQuickMatchWidget(paLuaTableScope& scope);
