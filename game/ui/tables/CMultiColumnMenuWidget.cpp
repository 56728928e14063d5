/*
 * Stores copies of table rows and draws them as a list with column boxes behind. On an update the
 * boxes go out first, laid out from the first row's cells, and then updateRows handles the rows,
 * with render placing one row's tint and texts. Scripts may hold pointers into m_items, so adding
 * and clearing end those views before a row moves or dies. Nothing is drawn until the cell
 * textures have loaded, and the widget's fade scales the opacity of boxes, tint and text alike.
 */
#include "game/ui/tables/CMultiColumnMenuWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

CMultiColumnMenuWidget::CMultiColumnMenuWidget(CTextureDrawAide* aide, int32_t displayCount)
    : CMenuWidget(displayCount), m_aide(aide)
{
}

CMultiColumnMenuWidget::~CMultiColumnMenuWidget() { clearItems(); }

void CMultiColumnMenuWidget::forgetItemViews()
{
    // Covers the row objects themselves; their cells lie in separate buffers. When m_items grows,
    // the rows are copied, as CMultiColumnMenuItem declares no move, and the destructors of the
    // old rows end the views of their cells.
    if (m_items.capacity() > 0)
        luaForgetObjectPointersIn(m_items.data(), m_items.capacity() * sizeof(CMultiColumnMenuItem));
}

void CMultiColumnMenuWidget::dispose()
{
    // The rows stay in the list; just the textures of their cells are given back.
    for (CMultiColumnMenuItem& stored : m_items)
        for (int32_t i = 0; i < stored.columnCount(); ++i)
            stored.column(i).releaseTexture();
    releaseUiTexture(m_utilTexture);
}

bool CMultiColumnMenuWidget::isLoaded() const
{
    for (const CMultiColumnMenuItem& stored : m_items)
        for (int32_t i = 0; i < stored.columnCount(); ++i) {
            CTexture2* texture = stored.column(i).getTexture();
            // A cell without a texture does not hold the table back, so an all-text or empty list
            // counts as loaded.
            if (texture && !texture->isLoaded())
                return false;
        }
    return true;
}

void CMultiColumnMenuWidget::setUtilTexture(CTexture2* texture) { holdUiTexture(m_utilTexture, texture); }

void CMultiColumnMenuWidget::addItem(const CMultiColumnMenuItem& item)
{
    // The argument may be one of the stored rows.
    const CMultiColumnMenuItem copy(item);
    // The rows move only when the buffer is full; otherwise views of the earlier rows remain
    // valid. It must run before push_back, while the old addresses still belong to this list.
    if (m_items.size() == m_items.capacity())
        forgetItemViews();
    m_items.push_back(copy);
    if (CScrollBarWidget* bar = scrollBar())
        bar->setRange(itemCount(), getDisplayCount());
    // The row added last decides the width: after rows of 300 and then 250, w is 250.
    w = copy.columnsWidth();
}

void CMultiColumnMenuWidget::clearItems()
{
    // Popping keeps the buffer allocated but ends the row objects in it, so the views have to go
    // first.
    forgetItemViews();
    while (!m_items.empty())
        m_items.pop_back();
}

void CMultiColumnMenuWidget::resetData()
{
    const paString empty;
    for (CMultiColumnMenuItem& stored : m_items)
        for (int32_t i = 0; i < stored.columnCount(); ++i)
            stored.column(i).text = empty;
}

void CMultiColumnMenuWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !isLoaded())
        return;
    // Calls CWidget's update directly. The rows are left to updateRows at the end, after the
    // boxes, so that they are drawn over them.
    CWidget::update(engine, dt);
    const float x = getX(), y = getY();
    if (!m_items.empty() && m_utilTexture) {
        float left = x;
        // The boxes follow the first row alone, so other rows line up with them only if their
        // cells have the same widths. With x at 20 and widths 100 and 50, the boxes start at 20
        // and 120.
        CMultiColumnMenuItem& first = m_items.front();
        for (int32_t i = 0; i < first.columnCount(); ++i) {
            CColumnData& column = first.column(i);
            CUIQuad& quad = column.backgroundQuad;
            quad.x = left;
            quad.y = y;
            quad.w = column.w;
            // Spans the display count, not the stored rows: 8 visible rows of height 30 give a box
            // of 240 even with two items.
            quad.h = float(getDisplayCount()) * rowHeight;
            copyColour(column.backgroundColour, quad.white);
            quad.alpha = m_fader.value;
            m_aide->drawImageCell(m_utilTexture, m_aide->cellShader(), quad);
            left += column.w;
        }
    }
    updateRows(engine, dt, x, y);
}

void CMultiColumnMenuWidget::render(CEngineServices* engine, float, float x, float y, int32_t itemIndex, int32_t row,
                                    bool highlighted, float highlightAlpha)
{
    CFontRenderer* fonts = fontRendererOf(engine);
    const float rowY = y + float(row) * rowHeight;
    if (itemIndex < 0 || itemIndex >= itemCount())
        return;
    CMultiColumnMenuItem& stored = m_items[size_t(itemIndex)];
    // Only the highlighted row is tinted, whatever the script set.
    stored.rowTintEnabled = highlighted;
    if (stored.rowTintEnabled && m_utilTexture) {
        CUIQuad& quad = stored.tintQuad;
        quad.x = x;
        quad.y = rowY;
        // Exactly -1 asks for the sum of the cells; any other value, 0 included, is used as it is.
        quad.w = stored.rowTintWidth == -1.0f ? stored.columnsWidth() : stored.rowTintWidth;
        quad.h = rowHeight;
        copyColour(stored.rowTintColour, quad.white);
        // Both fades multiply: a half-faded widget with a half-faded highlight tints at a quarter
        // opacity.
        quad.alpha = m_fader.value * highlightAlpha;
        m_aide->drawImageCell(m_utilTexture, m_aide->cellShader(), quad);
    }
    float left = x;
    for (int32_t i = 0; i < stored.columnCount(); ++i) {
        const CColumnData& column = stored.column(i);
        // A cell with a texture gets no text here, but it still takes up its width below, so the
        // cells after it keep their places.
        if (!column.getTexture()) {
            CFont* font = highlighted ? column.highlightedFont().use("CColumnData", "highlighted font")
                                      : column.normalFont().use("CColumnData", "normal font");
            const vec4 colour =
                colourWithAlpha(highlighted ? column.highlightedColour : column.normalColour, m_fader.value);
            // A centred text ignores normalX and the highlight slide: a cell at 100, 80 wide, with
            // a text 30 wide starts it at 100 + 40 - 15 = 125. Otherwise the slide grows with the
            // highlight: normalX 5 and highlightedX 10 at half fade put the text 10 from the
            // cell's left edge.
            float textX;
            if (column.centered)
                textX = left + column.w * 0.5f - measureTextWidthVirtual(fonts, column.text.c_str(), font, 1.0f) * 0.5f;
            else
                textX = left + column.normalX + (highlighted ? column.highlightedX * highlightAlpha : 0.0f);
            drawTextVirtualScreen(fonts, textX, rowY + column.normalY, column.text.c_str(), colour, font, 1.0f, false);
        }
        left += column.w;
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CMultiColumnMenuWidgetClassInfo;

namespace {

using MultiColumnRows = paLuaRange<1, CMenuWidget::kMaxDisplayCount, "a display count from 1 to 1024">;

CMultiColumnMenuWidget* makeMultiColumnMenu(CTextureDrawAide* aide, MultiColumnRows rows)
{
    return new CMultiColumnMenuWidget(aide, int32_t(rows.value));
}

// The pointer leads into m_items, so a script's changes reach the drawn row without adding it
// again. That is also why forgetItemViews has to run before the rows move.
CMultiColumnMenuItem* multiColumnGetItem(CMultiColumnMenuWidget& menu, lua_State* L, paLuaInteger index)
{
    if (index.value < 0 || index.value >= menu.itemCount())
        luaL_argerror(L, 2, lua_pushfstring(L, "the item %f is outside 0 to %d", double(index.value),
                                            menu.itemCount() - 1));
    return &menu.item(int32_t(index.value));
}

bool multiColumnScrollToHighlight(CMultiColumnMenuWidget& menu, lua_State* L, paLuaIndex index)
{
    // paLuaIndex holds the script's 1-based number already lowered by one, so the check is 0-based
    // and the message adds the one back. A script's 1 selects the first item here, while getItem
    // takes 0 for it.
    if (index.value < 0 || index.value >= menu.itemCount())
        luaL_argerror(L, 2, lua_pushfstring(L, "the item %d is outside 1 to %d", index.value + 1, menu.itemCount()));
    return menu.scrollToHighlightItemIndex(index.value);
}

} // namespace

void luaRegisterCMultiColumnMenuWidget(paLuaTableScope& scope)
{
    using M = CMultiColumnMenuWidget;
    // The base class and the draw aide that the factory takes are registered before the class that
    // refers to them.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<M, CMenuWidget>(scope, "CMultiColumnMenuWidget")
        .handleFactory<&makeMultiColumnMenu>()
        .method("setUtilTexture", &M::setUtilTexture)
        .method("addItem", &M::addItem)
        .method("getItem", &multiColumnGetItem)
        .method("clearItems", &M::clearItems)
        .method("resetData", &M::resetData)
        .method("scrollToHighlightItemIndex", &multiColumnScrollToHighlight)
        .method("scrollBy", &M::scrollBy)
        .field("autoTintHighlightedRow", &M::autoTintHighlightedRow);
}
