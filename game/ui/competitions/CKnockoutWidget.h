#pragma once
// A knockout competition's bracket: one framed box per match with the two
// sides' names and logos, the loser's name tinted, the selected match in
// its own frame and colour, each round in its own style. The competition
// code lays the bracket out (clearItems, then addItem per match); the
// scripts style the four rounds, pick the active match and draw it. Items
// of the final are drawn first, those of the earliest round last.
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"
#include "game/ui/competitions/CKnockoutItem.h"
#include "game/ui/competitions/CKnockoutRoundStyle.h"

#include <vector>

class CTextureDrawAide;
class CKnockoutWidget;
PA_LUA_CLASS(CKnockoutWidget, g_CKnockoutWidgetClassInfo);

class CKnockoutWidget : public CWidget {
public:
    static constexpr int32_t kRoundStyles = 4;
    // Every item frame is this wide: mirrored positions are measured from
    // its right edge.
    static constexpr float kFrameWidth = 180.0f;
    // What an over-long name is drawn at when it may not be cut.
    static constexpr float kFallbackNameScale = 0.8f;

    struct DrawEntry {
        int32_t itemIndex;
        int32_t styleIndex;
    };

    explicit CKnockoutWidget(CTextureDrawAide* aide);
    ~CKnockoutWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CKnockoutWidgetClassInfo)

    // Gives back the items' logos and the round styles' frames.
    void dispose() override;
    void update(CEngineServices* engine, float dt) override;

    // 0-based, 0 to 3 (3 the final).
    CKnockoutRoundStyle* getRoundStyle(int32_t index) { return &m_roundStyles[index]; }
    // 0-based, within the items; valid until the items change.
    CKnockoutItem* getItem(int32_t index) { return &m_items[size_t(index)]; }
    int32_t itemCount() const { return int32_t(m_items.size()); }
    const std::vector<DrawEntry>& drawOrder() const { return m_drawOrder; }

    // What the competition code fills the bracket with.
    void clearItems();
    // Keeps a copy, with references of its own to the record's logos.
    void addItem(const CKnockoutItem& item);

    int32_t activeItemIndex = -1; // 0-based; -1 none
    bool canTruncateNames = false;

private:
    // Ends the script's userdata into the items before their storage changes.
    void forgetItemViews();
    void rebuildDrawOrder();
    int32_t styleIndexOf(const CKnockoutRoundStyle* style) const;
    // Draws one side's name; false when it fell back and its logo is left out.
    bool drawName(CFontRenderer* fonts, const CKnockoutItem& item, const CKnockoutRoundStyle& style, bool home,
                  bool active, float bx, float by);
    void drawLogo(CTexture2* logo, const CKnockoutRoundStyle& style, bool mirrored, float logoX, float logoY, float bx,
                  float by);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CUIQuad m_frameQuad;
    CUIQuad m_logoQuad;
    CKnockoutRoundStyle m_roundStyles[kRoundStyles];
    std::vector<CKnockoutItem> m_items;
    std::vector<DrawEntry> m_drawOrder;
};

// "CKnockoutWidget" (base "CWidget", made with the draw aide; the hub's
// knockout row, after "CKnockoutRoundStyle" and "CKnockoutItem"):
// getRoundStyle(1-4) -> the widget's own style, getItem(1-itemCount) -> the
// listed item (a view that every change of the items ends); itemCount
// (read), activeItemIndex (1-based, 0 none), canTruncateNames.
void luaRegisterCKnockoutWidget(paLuaTableScope& scope);
