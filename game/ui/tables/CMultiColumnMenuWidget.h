#pragma once
// The general table list of the front end: a scrolling menu whose rows are
// cells of text side by side. Behind the rows one full-height box per
// column (the first row's columns); the highlighted row gets a tint box and
// its cells switch to the highlighted font and colour, sliding right as the
// highlight fades in. Scripts change stored rows in place through getItem,
// a view that raises a Lua error once the list has grown or been cleared.
#include "engine/ui/menus/CMenuWidget.h"
#include "game/ui/tables/CMultiColumnMenuItem.h"

#include <vector>

class CTexture2;
class CTextureDrawAide;
class CMultiColumnMenuWidget;
PA_LUA_CLASS(CMultiColumnMenuWidget, g_CMultiColumnMenuWidgetClassInfo);

class CMultiColumnMenuWidget final : public CMenuWidget {
public:
    CMultiColumnMenuWidget(CTextureDrawAide* aide, int32_t displayCount);
    ~CMultiColumnMenuWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CMultiColumnMenuWidgetClassInfo)

    // Gives back every stored cell's texture and the box texture.
    void dispose() override;
    // Nothing at all while disabled or while a cell's texture loads; else
    // the base update, the column boxes and the visible rows.
    void update(CEngineServices* engine, float dt) override;
    // Every stored cell's texture, where it has one, is loaded.
    bool isLoaded() const override;
    int32_t itemCount() const override { return int32_t(m_items.size()); }
    bool getItemIsEnabled(int32_t) const override { return true; }
    void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override;

    // Holds the box texture with a reference of its own; the one held
    // before is given back.
    void setUtilTexture(CTexture2* texture);
    // Appends a copy of the row; the scroll bar's range follows, and the
    // width becomes the row's cells' widths.
    void addItem(const CMultiColumnMenuItem& item);
    CMultiColumnMenuItem& item(int32_t index) { return m_items[size_t(index)]; }
    // Destroys every stored row, the last first.
    void clearItems();
    // Empties every stored cell's text.
    void resetData();
    // Makes the item (0 to itemCount - 1) the active one, in the first row
    // where the list allows.
    bool scrollToHighlightItemIndex(int32_t index) { return selectItem(itemCount(), index); }
    bool scrollBy(int32_t delta) { return moveSelection(itemCount(), delta, true); }

    bool autoTintHighlightedRow = false; // kept for the scripts; drawing does not read it

private:
    // Ends scripts' views of the rows before their storage moves or goes.
    void forgetItemViews();

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_utilTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new texture
    std::vector<CMultiColumnMenuItem> m_items;
};

// "CMultiColumnMenuWidget" (base "CMenuWidget", made with the draw aide and
// the visible rows): setUtilTexture(texture), addItem(item), getItem(index)
// (0-based; outside the list a Lua error) -> the stored row, clearItems(),
// resetData(), scrollToHighlightItemIndex(index) (1-based, within the list),
// scrollBy(delta); property autoTintHighlightedRow. Run by the game widget
// hub's multi-column row, after its two row classes.
void luaRegisterCMultiColumnMenuWidget(paLuaTableScope& scope);
