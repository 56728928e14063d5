#pragma once
// The pop-up notice (an unlocked award, a message from the online service):
// a strip of background pieces cut from one texture, an icon, a title and
// one or two lines of text. `show` slides it in from the left by animRate
// each update (whatever the frame time), holds it for the given seconds,
// then slides it back out and switches it off. The widget's fader plays no
// part: the notice always draws at its own colours, opaque; the slide is
// its appearance. While inactive, or before both textures have loaded, it
// neither moves nor draws.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidget.h"

#include <vector>

class CFont;
class CTexture2;
class CTextureDrawAide;
class CNotificationWidget;
PA_LUA_CLASS(CNotificationWidget, g_CNotificationWidgetClassInfo);

class CNotificationWidget : public CWidget {
public:
    // A single text line wraps so that, slid fully in, it ends this far
    // across the virtual screen.
    static constexpr float kTextRightEdge = 1216.0f;

    explicit CNotificationWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CNotificationWidgetClassInfo)

    // Gives back the icon and the background.
    void dispose() override;
    // Nothing while disabled, inactive or loading; else the base update, the
    // slide (or the hold's count-down), and the notice drawn.
    void update(CEngineServices* engine, float dt) override;
    // Both the icon and the background there and loaded.
    bool isLoaded() const override;

    // Each takes over the caller's reference, giving back the one held before.
    void adoptIcon(CTexture2* texture);
    void adoptBackground(CTexture2* texture);
    // Negative width: backgroundW x (right - left) by the background's
    // height x (bottom - top); else width by height. The uvRect is the part.
    void iconSetStyle(float width, float height, float left, float top, float right, float bottom);
    // A piece of the strip, backgroundH high, after the others.
    void backgroundAdd(float width, float left, float top, float right, float bottom);
    // Starts the slide in from wherever the notice stands, with these texts.
    void show(const paString& title, const paString& text1, const paString& text2, float holdSeconds);
    // Slides out from wherever it stands.
    void hide();

    bool isActive() const { return m_active; }
    float getSlideOffset() const { return m_slideOffset; }
    const CUIQuad& iconQuad() const { return m_iconQuad; }
    const std::vector<CUIQuad>& backgroundPieces() const { return m_pieces; }
    CFont* getTitleFont() const { return m_titleFont.peek(); }
    void setTitleFont(CFont* font) { m_titleFont.reset(font); }
    CFont* getTextFont() const { return m_textFont.peek(); }
    void setTextFont(CFont* font) { m_textFont.reset(font); }

    float backgroundW = 0.0f; // the width the icon's automatic size uses
    float backgroundH = 0.0f; // every piece's height
    float iconCentreX = 0.0f, iconCentreY = 0.0f;
    float animWidth = 0.0f; // how far the notice slides
    float animRate = 0.0f;  // per update
    float titleX = 0.0f, titleY = 0.0f;
    vec4 titleColour{0.0f, 0.0f, 0.0f, 0.0f};
    float textX = 0.0f;
    vec4 textColour{0.0f, 0.0f, 0.0f, 0.0f};
    float textRow1Y = 0.0f, textRow2Y = 0.0f;
    float textCentreRowY = 0.0f; // the centre of a single wrapped text

private:
    void layOut(float x, float y);
    void drawTexts(CEngineServices* engine, float x, float y);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_icon = nullptr;       // lifetime: owns one reference, given back by dispose or a new load
    CUIQuad m_iconQuad;
    CTexture2* m_background = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    std::vector<CUIQuad> m_pieces;
    float m_iconWidth = 0.0f, m_iconHeight = 0.0f;
    paString m_title;
    paString m_text1;
    paString m_text2;
    paWidgetFont m_titleFont;
    paWidgetFont m_textFont;
    bool m_active = false;
    bool m_slidingIn = false;
    float m_slideOffset = 0.0f;
    float m_holdTime = 0.0f;
    bool m_stuckLogged = false;
};

// "CNotificationWidget" (base "CWidget", made with the draw aide):
// iconLoad(engine, name), iconSetStlye(width, height, left, top, right,
// bottom) (so spelled), backgroundLoad(engine, name), backgroundAdd(width,
// left, top, right, bottom), show(title, text1, text2, holdSeconds), hide;
// properties active (read only), backgroundW, backgroundH, iconCentreX,
// iconCentreY, animWidth, animRate, titleX, titleY, textX, textRow1Y,
// textRow2Y, textCentreRowY, titleColour, textColour, titleFont, textFont.
// Registered by the game widget hub.
void luaRegisterCNotificationWidget(paLuaTableScope& scope);
