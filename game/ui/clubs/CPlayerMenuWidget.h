#pragma once
// The squad, selection and transfer screens' list of players inside a
// framed box with a drop shadow: each row the player's role icon, optional
// captain and keeper marks, an optional running number and the short name;
// every second row tinted; the highlighted row on a bar with a gradient at
// its right end. Two players can swap places (a batting order, a squad
// pick): the one being moved keeps a coloured role icon until the swap
// completes, and captain and keeper marks follow the place when a swap
// crosses the first eleven.
#include "engine/core/math/paVector.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/paWidgetFont.h"
#include "game/ui/clubs/CPlayerMenuItem.h"

#include <memory>
#include <vector>

class CDropShadowWidget;
class CFont;
class CTexture2;
class CTextureDrawAide;
class CPlayerMenuWidget;
PA_LUA_CLASS(CPlayerMenuWidget, g_CPlayerMenuWidgetClassInfo);

class CPlayerMenuWidget : public CMenuWidget {
public:
    // The places that make the first eleven.
    static constexpr int32_t kFirstEleven = 11;
    // The entries of a batting order.
    static constexpr int32_t kBattingOrder = 12;

    CPlayerMenuWidget(CTextureDrawAide* aide, int32_t displayCount);
    // A menu collected without dispose still gives its textures back.
    ~CPlayerMenuWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CPlayerMenuWidgetClassInfo)

    // The drop shadow's, then the nine textures.
    void dispose() override;
    void update(CEngineServices* engine, float dt) override;
    // The frame there and the eight loaded textures loaded.
    bool isLoaded() const override;
    // The menu's fade, then the drop shadow's.
    void fadeIn(float duration) override;
    void fadeOut(float duration) override;
    int32_t itemCount() const override { return int32_t(m_items.size()); }
    void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override;

    // The player manager's interface too.
    void addItem(const CPlayerMenuItem& item);
    void clearItems();
    // Items without a player first, then by surname, first name and id.
    void sortItems();
    CPlayerMenuItem& item(int32_t index) { return m_items[size_t(index)]; }
    // 0-based, inside the list; the highlight stays on an item.
    void removeItem(int32_t index);

    void scrollEnsureValid() { clampSelection(itemCount()); }
    void scrollToHighlightItemIndex(int32_t index) { selectItem(itemCount(), index); }
    void scrollUntilPlayerIdSelected(int32_t playerId);
    void scrollBy(int32_t delta) { moveSelection(itemCount(), delta, true); }
    bool scrollPageBy(int32_t delta) { return CMenuWidget::scrollPageBy(itemCount(), delta); }

    // The index of the first item of the player, -1 when none.
    int32_t indexOfPlayer(int32_t playerId) const;
    int32_t getSwappingId() const { return m_swappingId; }
    void beginSwap(int32_t playerId) { m_swappingId = playerId; }
    void cancelSwap() { m_swappingId = -1; }
    // Exchanges the swapping player's item with the player's; both must be
    // in the list (false, nothing changed, otherwise; the swap stays).
    bool completeSwap(int32_t playerId);
    // The players of the first 12 items; false (nothing written) when there
    // are fewer or one has no player.
    bool getBattingOrder(int32_t out[kBattingOrder]) const;

    // Each takes over the caller's reference, giving back the one held.
    void adoptTextures(CTexture2* frame, CTexture2* frameEdge, CTexture2* highlightBar, CTexture2* highlightGradient);
    void adoptRoleIcons(CTexture2* atlas, CTexture2* highlightedAtlas, float iconWidth);
    void adoptAdditionalIcons(CTexture2* captain, CTexture2* keeper);
    // Holds a reference of its own and hands the drop shadow one.
    void setUtilTexture(CTexture2* texture);

    CFont* getTextNormalFont() const { return m_textNormalFont.peek(); }
    void setTextNormalFont(CFont* font) { m_textNormalFont.reset(font); }
    CFont* getTextHighlightedFont() const { return m_textHighlightedFont.peek(); }
    void setTextHighlightedFont(CFont* font) { m_textHighlightedFont.reset(font); }

    float frameX = 0.0f, frameY = 0.0f, frameW = 0.0f, frameH = 0.0f;
    vec4 evenRowTint{0.0f, 0.0f, 0.0f, 0.0f};
    float evenRowTintY = 0.0f, evenRowTintH = 0.0f;
    float highlightRowY = 0.0f;
    float highlightGradientY = 0.0f, highlightGradientH = 0.0f;
    float textY = 0.0f;
    vec4 textNormalColour{0.0f, 0.0f, 0.0f, 0.0f}, textHighlightColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 swappingColour{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t captainId = -1, wicketKeeperId = -1;
    int32_t showPlayerNumbers = 0;
    float roleIconOffset = -1.0f;
    float additionalIconCaptainOffset = 0.0f, additionalIconKeeperOffset = 0.0f;
    float indexOffset = -1.0f;
    float nameOffset = -1.0f;
    bool rightAlign = false;

private:
    // Stored items move or go: views scripts took of them end.
    void forgetItemViews();
    void draw(CUIQuad& quad, CTexture2* texture);

    std::vector<CPlayerMenuItem> m_items;
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_utilTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new texture
    CUIQuad m_frameQuad;
    CTexture2* m_frameTexture = nullptr;     // lifetime: owns one reference, given back by dispose or a new load
    CTexture2* m_frameEdgeTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    std::unique_ptr<CDropShadowWidget> m_dropShadow;
    CUIQuad m_evenRowQuad;
    CUIQuad m_highlightQuad;
    CTexture2* m_highlightBarTexture = nullptr;      // lifetime: owns one reference, given back by dispose or a new load
    CTexture2* m_highlightGradientTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    CUIQuad m_roleIconQuad;
    CTexture2* m_roleIconAtlas = nullptr;            // lifetime: owns one reference, given back by dispose or a new load
    CTexture2* m_roleIconAtlasHighlighted = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    float m_roleIconWidth = 0.0f;
    float m_roleIconCellWidth = 0.0f;
    CUIQuad m_additionalIconQuad;
    CTexture2* m_captainIcon = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    CTexture2* m_keeperIcon = nullptr;  // lifetime: owns one reference, given back by dispose or a new load
    paWidgetFont m_textNormalFont, m_textHighlightedFont;
    int32_t m_swappingId = -1;
};

// "CPlayerMenuWidget" (base "CMenuWidget", made with the draw aide and the
// number of visible rows): setUtilTexture(texture), loadTextures(engine,
// frame, frame edge, highlight bar, highlight gradient), loadRoleIcons(engine,
// atlas, highlighted atlas, icon width, number), loadAdditionalIcons(engine,
// captain, keeper), addItem(item), getItem(index) (1-based; nil outside; a
// view that ends when the list changes), removeItem(index), clearItems,
// scrollEnsureValid, scrollToHighlightItemIndex(index), scrollUntilPlayerIdSelected(id),
// scrollBy(delta), scrollPageBy(delta) -> moved, getSwappingId (nil for
// none), beginSwap(id), completeSwap(id), cancelSwap, getBattingOrder; the
// layout, font and colour properties. Out-of-range indices, unknown swap ids
// and short batting orders are Lua errors. Registered by the game widget hub
// after CPlayerMenuItem.
void luaRegisterCPlayerMenuWidget(paLuaTableScope& scope);
