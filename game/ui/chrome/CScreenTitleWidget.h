#pragma once
// The title block of a front-end screen: a back icon, the area name with a
// two-tone shine over its upper band, a bar whose line starts after the
// sub-area name, a glint running along the bar, and the area icon zooming
// into place. New names cross-fade over the old ones. Every call advances
// its animations by a fixed 1/30 s, whatever dt is; the base update (fade,
// bump, links) never runs and the widget's own fader is not drawn with.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidget.h"
#include "engine/ui/widgets/CWidgetFader.h"
#include "game/ui/chrome/CBarGlowWidget.h"

class CFont;
class CFontRenderer;
class CTexture2;
class CTextureDrawAide;
class CScreenTitleWidget;
PA_LUA_CLASS(CScreenTitleWidget, g_CScreenTitleWidgetClassInfo);

class CScreenTitleWidget : public CWidget {
public:
    static constexpr float kStep = CBarGlowWidget::kStep;
    // The bar line starts this far after the sub-area name's width, with a
    // cap of kLineCapWidth before that point.
    static constexpr float kLineGap = 28.0f;
    static constexpr float kLineCapWidth = 16.0f;

    explicit CScreenTitleWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CScreenTitleWidgetClassInfo)

    // The glow's texture, then the util, back icon, bar, bar line and icon.
    void dispose() override;
    void update(CEngineServices* engine, float dt) override;

    // Adds a reference of its own (the script keeps its texture); held, never drawn.
    void setUtilTexture(CTexture2* texture);
    // Each takes the caller's reference; the one held before is given back.
    void setTextures(CTexture2* backIcon, CTexture2* bar, CTexture2* barLine);
    // A new icon (the reference is the caller's) restarts the icon's zoom;
    // the name fades in, or the old one fades out first. The same name
    // again cross-fades into itself.
    void setAreaOfGame(CTexture2* icon, const paString& text);
    void setSubAreaOfGame(const paString& text);
    // Null is the default font.
    void setFonts(CFont* areaFont, CFont* subAreaFont);
    CBarGlowWidget& glow() { return m_glow; }

    const paString& getAreaText() const { return m_areaText; }
    const paString& getPendingAreaText() const { return m_pendingAreaText; }
    const paString& getSubAreaText() const { return m_subAreaText; }
    const paString& getPendingSubAreaText() const { return m_pendingSubAreaText; }
    int32_t getIconStage() const { return m_iconStage; }
    const CWidgetFader& areaFader() const { return m_areaFader; }
    const CWidgetFader& subAreaFader() const { return m_subAreaFader; }
    const CWidgetFader& iconFader() const { return m_iconFader; }

    float iconBackX = 0.0f, iconBackY = 0.0f;
    float iconBarX = 0.0f, iconBarY = 0.0f;
    float iconX = 0.0f, iconY = 0.0f, iconSize = 0.0f;
    float iconAnimStage1Duration = 0.0f, iconAnimStage2Duration = 0.0f; // stages 0 and 1, seconds
    float iconAnimStage1StartScale = 0.0f, iconAnimStage1EndScale = 0.0f;
    float areaOfGameScale = 0.0f, areaOfGameX = 0.0f, areaOfGameY = 0.0f;
    vec4 areaOfGameColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 areaOfGameShineColour{0.0f, 0.0f, 0.0f, 0.0f};
    float areaOfGameShineHight = 0.0f; // the shine band's height below the name's top
    float areaOfGameFadeInDuration = 0.0f, areaOfGameFadeOutDuration = 0.0f;
    float subAreaOfGameScale = 0.0f, subAreaOfGameX = 0.0f, subAreaOfGameY = 0.0f;
    vec4 subAreaOfGameLineColour{0.0f, 0.0f, 0.0f, 0.0f}; // kept for scripts; not drawn with
    vec4 subAreaOfGameTextColour{0.0f, 0.0f, 0.0f, 0.0f};
    float subAreaOfGameFadeInDuration = 0.0f, subAreaOfGameFadeOutDuration = 0.0f;

private:
    // Steps the fader and picks the name to draw: the old one while it fades
    // out, then the new one, fading in. Answers the fader's value.
    static float stepCrossFade(CWidgetFader& fader, paString& text, paString& pending, float fadeInDuration,
                               const paString*& shown);
    // The quad at (x, y) with the texture's pixel size and alpha 1.
    static void placeAt(CTexture2* texture, CUIQuad& quad, float x, float y);
    // Placed and drawn; nothing without a texture.
    void drawAt(CTexture2* texture, CUIQuad& quad, float x, float y);
    void drawBarLine(CFontRenderer* fonts, CFont* subFont, const paString& subText);
    void drawIcon();

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_utilTexture = nullptr; // lifetime: owned reference, given back by dispose or a new one
    CUIQuad m_backIconQuad;
    CTexture2* m_backIconTexture = nullptr; // lifetime: owned reference, given back by dispose or a new load
    CUIQuad m_barQuad;
    CTexture2* m_barTexture = nullptr;     // lifetime: owned reference, given back by dispose or a new load
    CTexture2* m_barLineTexture = nullptr; // lifetime: owned reference, given back by dispose or a new load
    // Embedded: never handed to a script, so it has no Lua value of its own.
    CBarGlowWidget m_glow;
    CUIQuad m_iconQuad;
    CTexture2* m_iconTexture = nullptr; // lifetime: owned reference, given back by dispose or a new icon
    int32_t m_iconStage = 0;
    CWidgetFader m_iconFader;
    paString m_areaText, m_pendingAreaText;
    paWidgetFont m_areaFont;
    CWidgetFader m_areaFader;
    paString m_subAreaText, m_pendingSubAreaText;
    paWidgetFont m_subAreaFont;
    CWidgetFader m_subAreaFader;
};

extern int32_t g_CScreenTitleWidgetRegistration;
// "CScreenTitleWidget" (base "CWidget", made with the draw aide; registered
// by the game widget hub): setUtilTexture(texture), loadTextures(engine,
// backIcon, bar, barLine), setAreaOfGame(engine, icon, text),
// setSubAreaOfGame(text), setFonts(engine, areaFont, subAreaFont),
// setupGlow(engine, glowTexture, linkedWidget, linkedX, linkedY, linkedW);
// the layout, timing and colour properties above.
void luaRegisterCScreenTitleWidget(paLuaTableScope& scope);
