#pragma once
// The banner of the in-game overlays: atlas pieces laid side by side (or
// mirrored, growing from the right, with rightAlign), a title, an optional
// middle text and a right text, a number in a badge at the right end and a
// row of dots below the texts. doubleSided lays the texts out about the
// banner's centre. Everything fades with the widget.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"
#include "engine/ui/paWidgetFont.h"

#include <cstdint>

class CTexture2;
class CTextureDrawAide;
class CInGameTitleWidget;
PA_LUA_CLASS(CInGameTitleWidget, g_CInGameTitleWidgetClassInfo);

class CInGameTitleWidget : public CWidget {
public:
    // The badge is laid out on its first three pieces.
    static constexpr int32_t kBadgePieces = 3;
    static constexpr float kDotStep = 7.0f;

    explicit CInGameTitleWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CInGameTitleWidgetClassInfo)

    // Gives back the atlas.
    void dispose() override;
    // Nothing while disabled or before the atlas has loaded.
    void update(CEngineServices* engine, float dt) override;
    bool isLoaded() const override;

    // Takes over the caller's reference, giving back the one held.
    void setAtlas(CTexture2* texture);
    void backgroundAdd(float w, float h, float uMin, float vMin, float uMax, float vMax);
    void numberAdd(float w, float h, float uMin, float vMin, float uMax, float vMax);
    // The dots' y below the top and their atlas rectangle; their width is
    // worked out at each draw.
    void setupDots(float dotsY, float w, float h, float uMin, float vMin, float uMax, float vMax);
    void showNumber(int32_t number)
    {
        m_number = number;
        m_numberShown = true;
    }
    void hideNumber() { m_numberShown = false; }

    const paGrowArray<CUIQuad>& backgroundPieces() const { return m_background; }
    const paGrowArray<CUIQuad>& numberPieces() const { return m_numberPieces; }

    float titleTextX = 0.0f, titleTextY = 0.0f;
    paString titleText, middleTitleText, rightTitleText;
    paWidgetFont titleFont, middleTitleFont, rightTitleFont, numberFont;
    vec4 titleColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 numberColour{0.0f, 0.0f, 0.0f, 0.0f};
    bool doubleSided = false;
    bool rightAlign = false;

private:
    void drawBadge(CFontRenderer* fonts, float x, float y, float width, float fade);
    void drawTexts(CFontRenderer* fonts, float x, float y, float width, float fade);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_atlas = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    paGrowArray<CUIQuad> m_background;
    paGrowArray<CUIQuad> m_numberPieces;
    CUIQuad m_dots;
    float m_dotsY = 0.0f;
    bool m_numberShown = false;
    int32_t m_number = 0;
};

extern int32_t g_CInGameTitleWidgetRegistration;
// "CInGameTitleWidget" (base "CWidget", made with the draw aide):
// loadAtlas(engine, name), backgroundAdd(w, h, uMin, vMin, uMax, vMax),
// numberAdd(same), setupDots(dotsY, w, h, uMin, vMin, uMax, vMax),
// showNumber(n), hideNumber(); properties titleTextX, titleTextY, titleText,
// middleTitleText, rightTitleText, titleFont, middleTitleFont,
// rightTitleFont, numberFont, titleColour, numberColour, doubleSided,
// rightAlign. On the start-up registration list.
void luaRegisterCInGameTitleWidget(paLuaTableScope& scope);
