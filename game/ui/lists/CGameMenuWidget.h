#pragma once
// A plain text menu (the pause menu): a header image, a plate per row with
// the item's text on it, a footer image below the last visible row and a
// word-wrapped description on the footer. The highlighted row takes its
// own plate, font and colour, and its text slides right as its highlight
// fades in. The whole menu slides down by animatePositionBy on a fader of
// its own (fancyEnter, fancyExit); widgets linked to its position follow.
// The menu's own fader dims nothing: plates, images and texts draw opaque.
// Nothing draws until all four textures have loaded.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidgetFader.h"

#include <vector>

class CFont;
class CTexture2;
class CTextureDrawAide;
class CGameMenuWidget;
PA_LUA_CLASS(CGameMenuWidget, g_CGameMenuWidgetClassInfo);

class CGameMenuWidget : public CMenuWidget {
public:
    // The rows start this far below the header's top.
    static constexpr float kListTop = 92.0f;
    // A row's text from the row's top-left corner.
    static constexpr float kTextInset = 18.0f;
    // The header sits this far left of the rows.
    static constexpr float kHeaderLeft = -2.0f;
    // The description's shadow copy.
    static constexpr float kShadowOffset = 2.0f;
    // fancyExit fades the menu out over this.
    static constexpr float kExitFade = 0.2f;

    CGameMenuWidget(CTextureDrawAide* aide, int32_t displayCount);

    PA_LUA_HANDLE_CLASS_TABLE(g_CGameMenuWidgetClassInfo)

    // Gives back the four textures.
    void dispose() override;
    // Nothing while disabled or loading; else the base update, the fancy
    // slide, the header, the footer, the description and the rows.
    void update(CEngineServices* engine, float dt) override;
    bool isLoaded() const override;
    int32_t itemCount() const override { return int32_t(m_items.size()); }
    // The base's picking with the rows from y + kListTop.
    int32_t getItemUnderMouse(float px, float py) const override;
    void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override;

    void addItem(const paString& text) { m_items.push_back(text); }
    // Each takes over the caller's reference, giving back the one held before.
    void adoptTextures(CTexture2* row, CTexture2* highlightedRow, CTexture2* footer);
    void adoptHeader(CTexture2* header);
    void setFonts(CFont* normal, CFont* highlight, CFont* description);
    // Wraps the text at descriptionWrapWidth in the description font now.
    void setDescription(CEngineServices* engine, const paString& text);
    const paString& getDescription() const { return m_description; }
    // Moves the highlight by step, wrapping.
    void scrollBy(int32_t step) { moveSelection(itemCount(), step, true); }
    void fancyEnter(float duration) { m_fancy.fadeIn(duration); }
    // The slide back, and the menu's own fade-out over kExitFade.
    void fancyExit(float duration);
    const CWidgetFader& fancyFader() const { return m_fancy; }

    float animatePositionBy = 0.0f;
    vec4 normalColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 highlightColour{0.0f, 0.0f, 0.0f, 0.0f};
    float textHighlightBumpX = 0.0f;
    float highlightTextureOffsetX = 0.0f, highlightTextureOffsetY = 0.0f;
    float descriptionGapFromEdge = 0.0f, descriptionGapFromTop = 0.0f; // from the footer's top-left corner
    float descriptionWrapWidth = 0.0f;
    vec4 descriptionColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 descriptionShadowColour{0.0f, 0.0f, 0.0f, 0.0f};

private:
    void drawImage(CTexture2* texture, float x, float y);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_row = nullptr;            // lifetime: owns one reference, given back by dispose or a new load
    CTexture2* m_highlightedRow = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    CTexture2* m_footer = nullptr;         // lifetime: owns one reference, given back by dispose or a new load
    CTexture2* m_header = nullptr;         // lifetime: owns one reference, given back by dispose or a new load
    std::vector<paString> m_items;
    CWidgetFader m_fancy;
    paWidgetFont m_normalFont;
    paWidgetFont m_highlightFont;
    paWidgetFont m_descriptionFont;
    paString m_description;
};

// "CGameMenuWidget" (base "CMenuWidget", made with the draw aide and the
// number of visible rows): addItem(text), setFonts(engine, normal,
// highlight, description), loadTextures(engine, row, highlighted row,
// footer), loadHeader(engine, header), setDescription(engine, text),
// scrollBy(step), fancyEnter(duration), fancyExit(duration); properties
// animatePositionBy, textHighlightBumpX, highlightTextureOffsetX,
// highlightTextureOffsetY, descriptionGapFromEdge, descriptionGapFromTop,
// descriptionWrapWidth, normalColour, highlightColour, descriptionColour,
// descriptionShadowColour. Registered by the game widget hub.
void luaRegisterCGameMenuWidget(paLuaTableScope& scope);
