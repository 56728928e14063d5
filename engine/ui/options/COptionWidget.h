#pragma once
// A single left/right chooser: a tinted box with the value's text centred
// and an arrow each side that the scripts push when they step the value.
// The scripts own the value; the widget draws it and reports clicks on its
// arrows (a click counts at the release that follows a press, with an
// 8-pixel margin round each arrow).
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/options/detail/paArrowClicks.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidget.h"

class CTexture2;
class CTextureDrawAide;
class COptionWidget;
PA_LUA_CLASS(COptionWidget, g_COptionWidgetClassInfo);

class COptionWidget : public CWidget {
public:
    // The margin round each arrow that still counts as a hit.
    static constexpr float kArrowHitMargin = 8.0f;

    explicit COptionWidget(CTextureDrawAide* aide);
    // Gives back what dispose has not.
    ~COptionWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_COptionWidgetClassInfo)

    // Gives back both textures.
    void dispose() override;
    // Nothing at all (not even the base update) while disabled or until the
    // arrow has loaded; else the box, the arrows and the text.
    void update(CEngineServices* engine, float dt) override;
    // The arrow texture is there and loaded.
    bool isLoaded() const override;

    // Holds the texture with a reference of its own.
    void setBackgroundTexture(CTexture2* texture);
    // Takes the caller's reference.
    void setArrowTexture(CTexture2* texture);
    void setFont(CFont* font) { m_font.reset(font); }
    void bumpLeft() { m_leftBump.start(true, true, -bumpDistance, bumpDuration); }
    void bumpRight() { m_rightBump.start(true, true, bumpDistance, bumpDuration); }
    // Hits only at a release after a press (the button state of the
    // previous call); outside: released elsewhere than on an arrow.
    paArrowClicks getMouseStatus(float mx, float my, bool down, bool released);

    const CWidgetBump& leftBump() const { return m_leftBump; }
    const CWidgetBump& rightBump() const { return m_rightBump; }

    float w = 0.0f, h = 0.0f;
    vec4 backgroundColour{0.0f, 0.0f, 0.0f, 0.0f};
    float leftArrowX = 0.0f, rightArrowX = 0.0f;
    vec4 textColour{0.0f, 0.0f, 0.0f, 0.0f};
    paString text;
    float textY = 0.0f;
    float bumpDistance = 0.0f, bumpDuration = 0.0f;

private:
    float arrowWidth() const;

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CUIQuad m_boxQuad;
    CTexture2* m_backgroundTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new one
    CUIQuad m_arrowQuad;
    CTexture2* m_arrowTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    paWidgetFont m_font;
    CWidgetBump m_leftBump, m_rightBump;
    paArrowClickRule m_clicks;
};

// "COptionWidget" (base "CWidget", made with the draw aide):
// setBackgroundTexture(texture), loadTextures(engine, arrow name),
// setFonts(engine, font name), bumpLeft, bumpRight, getMouseStatus(x, y,
// down, released) -> outside, left hit, right hit (nothing when x is nil or
// missing); properties w, h, leftArrowX, rightArrowX, textY, bumpDistance,
// bumpDuration, backgroundColour, textColour, text. Run by the generic
// widget module at its place.
void luaRegisterCOptionWidget(paLuaTableScope& scope);
