#pragma once
// The panel announcing an unlocked award: a coloured background, the
// award's icon in a frame at its left end, and three lines beside the icon:
// how many times it was unlocked ("X" and the count), its name, and the
// experience it gives (the number and "XP").
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidget.h"

class CFont;
class CTexture2;
class CTextureDrawAide;
class CAwardsUnlockWidget;
PA_LUA_CLASS(CAwardsUnlockWidget, g_CAwardsUnlockWidgetClassInfo);

class CAwardsUnlockWidget : public CWidget {
public:
    explicit CAwardsUnlockWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CAwardsUnlockWidgetClassInfo)

    // Gives the three textures back and draws nothing from then on.
    void dispose() override;
    // Nothing (not even the fade) while disabled or until the frame and the
    // icon have loaded.
    void update(CEngineServices* engine, float dt) override;
    // The icon's frame and the icon there and loaded.
    bool isLoaded() const override;

    // Adds a reference of its own (the script keeps its texture).
    void setUtilTexture(CTexture2* texture);
    // Each takes the caller's reference; the one held before is given back.
    void setIconFrame(CTexture2* texture);
    void setIcon(CTexture2* texture);
    // Null is the default font.
    void setFont(CFont* font) { m_font.reset(font); }
    CFont* getFont() const { return m_font.peek(); }

    int32_t unlockCount = -1;
    int32_t xp = -1;
    paString awardName;
    vec4 bgColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 textColour{0.0f, 0.0f, 0.0f, 0.0f};
    float w = -1.0f; // the panel
    float h = -1.0f; // the panel, and the side of the icon's square

private:
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide"); null once disposed
    CTexture2* m_utilTexture = nullptr;      // lifetime: owned reference, given back by dispose or a new one
    CTexture2* m_iconFrameTexture = nullptr; // lifetime: owned reference, given back by dispose or a new load
    CTexture2* m_iconTexture = nullptr;      // lifetime: owned reference, given back by dispose or a new load
    paWidgetFont m_font;
};

extern int32_t g_CAwardsUnlockWidgetRegistration;
// "CAwardsUnlockWidget" (base "CWidget", made with the draw aide; on the
// start-up registration list): setUtilTexture(texture),
// loadIconFrameTexture(engine, name), loadIcon(engine, name); properties
// unlockCount, xp, awardName, w, h, font, bgColour, textColour.
void luaRegisterCAwardsUnlockWidget(paLuaTableScope& scope);
