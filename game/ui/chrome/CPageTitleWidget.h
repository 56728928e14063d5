#pragma once
// The title bar of a front-end page: stretched fill pieces, a cap, a strip
// under the title and an end piece, laid out over a total width with the
// title section at the bar's right end or in its middle, and the title on
// the strip.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidget.h"

class CFont;
class CTexture2;
class CTextureDrawAide;
class CPageTitleWidget;
PA_LUA_CLASS(CPageTitleWidget, g_CPageTitleWidgetClassInfo);

enum PageTitleStyle : int32_t {
    RightEdgeOfArea = 0,
    Middle = 1,
};
PA_LUA_VALUE_CLASS(PageTitleStyle, g_PageTitleStyleClassInfo);

class CPageTitleWidget : public CWidget {
public:
    explicit CPageTitleWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CPageTitleWidgetClassInfo)

    // Gives the five textures back.
    void dispose() override;
    // Nothing while disabled or loading; else the pieces left to right and
    // the title. A style other than the two draws nothing.
    void update(CEngineServices* engine, float dt) override;
    // All five textures there and loaded.
    bool isLoaded() const override;

    // Takes the textures (their references, the caller's, are now the
    // widget's; those held before are given back).
    void setTextures(CTexture2* fill, CTexture2* cap, CTexture2* titleStrip, CTexture2* rightEdgeEnd,
                     CTexture2* middleEnd);
    // Null is the default font; one set that was unloaded is the Lua error
    // at the next update.
    void setTextFont(CFont* font) { m_textFont.reset(font); }
    CFont* getTextFont() const { return m_textFont.peek(); }

    int32_t style = RightEdgeOfArea;
    paString pageTitle;
    float titleWidth = 0.0f;
    float totalWidth = 0.0f;
    float rightImagePadding = 0.0f; // the title strip's width beyond titleWidth
    float textY = 0.0f;
    vec4 textColour{0.0f, 0.0f, 0.0f, 0.0f};

private:
    // Draws the piece at the quad's x and moves the quad past it.
    void drawPiece(CTexture2* texture, float width, float height);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CUIQuad m_pieceQuad;
    CTexture2* m_fill = nullptr;         // lifetime: owned reference
    CTexture2* m_cap = nullptr;          // lifetime: owned reference
    CTexture2* m_titleStrip = nullptr;   // lifetime: owned reference
    CTexture2* m_rightEdgeEnd = nullptr; // lifetime: owned reference
    CTexture2* m_middleEnd = nullptr;    // lifetime: owned reference
    paWidgetFont m_textFont;
};

extern int32_t g_PageTitleStyleRegistration;
// The enum "PageTitleStyle": RightEdgeOfArea, Middle.
void luaRegisterPageTitleStyle(paLuaTableScope& scope);
// "CPageTitleWidget" (base "CWidget", made with the draw aide; registered by
// the game widget hub): loadTextures(engine, fill, cap, titleStrip,
// rightEdgeEnd, middleEnd); properties pageTitle, titleWidth, totalWidth,
// rightImagePadding, textY, textFont, textColour, style.
void luaRegisterCPageTitleWidget(paLuaTableScope& scope);
