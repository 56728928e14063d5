#pragma once
// A competition's fixtures as a scrolling list: each row pairs the home
// club (icon, name ending at its right edge) and the away club (icon, name
// from its left edge) around a line of match information, and once played
// shows the result on the winner's side, or centred for a draw or tie.
// Slots past the fixtures show an empty-row plate.
#include "engine/core/math/paVector.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/paWidgetFont.h"
#include "game/ui/clubs/CClubVSMenuItem.h"

#include <vector>

class CFont;
class CTexture2;
class CTextureDrawAide;
class CClubVSMenuWidget;
PA_LUA_CLASS(CClubVSMenuWidget, g_CClubVSMenuWidgetClassInfo);

class CClubVSMenuWidget : public CMenuWidget {
public:
    CClubVSMenuWidget(CTextureDrawAide* aide, int32_t displayCount);
    // A menu collected without dispose still gives its textures back.
    ~CClubVSMenuWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CClubVSMenuWidgetClassInfo)

    // The three textures and every item's icons.
    void dispose() override;
    // The row texture there and the three loaded.
    bool isLoaded() const override;
    int32_t itemCount() const override { return int32_t(m_items.size()); }
    void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override;

    void clearItems();
    void addItem(const CClubVSMenuItem& item);
    const CClubVSMenuItem& item(int32_t index) const { return m_items[size_t(index)]; }
    void scrollBy(int32_t delta) { moveSelection(itemCount(), delta, true); }
    // 0-based; -1 clears the highlight.
    void scrollToHighlightItemIndex(int32_t index) { selectItem(itemCount(), index); }

    // Each takes over the caller's reference, giving back the one held.
    void adoptTextures(CTexture2* row, CTexture2* highlight, CTexture2* emptyRow);
    void setFonts(CFont* name, CFont* matchInfo, CFont* matchResult);
    CFont* getNameFont() const { return m_nameFont.peek(); }

    float highlightedRowHeight = 0.0f; // kept for the scripts; the drawing does not use it
    float highlightedRowYAdjust = 0.0f;
    float iconY = 0.0f, iconHomeX = 0.0f, iconAwayX = 0.0f;
    vec4 nameLadderHighlightColour{0.0f, 0.0f, 0.0f, 0.0f}, nameLadderNormalColour{0.0f, 0.0f, 0.0f, 0.0f};
    float nameLadderY = 0.0f;
    float homeNameRightX = 0.0f, homeLadderLeftX = 0.0f, awayNameLeftX = 0.0f, awayLadderLeftX = 0.0f;
    vec4 matchInfoHighlightColour{0.0f, 0.0f, 0.0f, 0.0f}, matchInfoNormalColour{0.0f, 0.0f, 0.0f, 0.0f};
    float matchInfoY = 0.0f;
    vec4 matchResultHighlightColour{0.0f, 0.0f, 0.0f, 0.0f}, matchResultNormalColour{0.0f, 0.0f, 0.0f, 0.0f};
    float matchResultHomeLeftX = 0.0f, matchResultAwayRightX = 0.0f, matchResultY = 0.0f;

private:
    void drawPlate(CUIQuad& quad, CTexture2* texture, float x, float y, float w, float h, float alpha);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    std::vector<CClubVSMenuItem> m_items;
    CUIQuad m_emptyRowQuad;
    CTexture2* m_emptyRowTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    CUIQuad m_rowQuad;
    CTexture2* m_rowTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    CUIQuad m_highlightQuad;
    CTexture2* m_highlightTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    CUIQuad m_iconQuad;
    paWidgetFont m_nameFont, m_matchInfoFont, m_matchResultFont;
};

// "CClubVSMenuWidget" (base "CMenuWidget", made with the draw aide and the
// number of visible rows): loadTextures(engine, row, highlight, empty row),
// setFonts(engine, name, match info, match result), clearItems,
// addItem(item), scrollBy(delta), scrollToHighlightItemIndex(index)
// (1-based, 0 clears); the layout and colour properties and nameLadderFont
// (read). Registered by the game widget hub after CClubVSMenuItem.
void luaRegisterCClubVSMenuWidget(paLuaTableScope& scope);
