/*
 * Keeps a scrolling list's selection as two numbers, the item in the first visible row and the
 * highlighted row, and draws the rows through the derived menu's render. Both numbers change only
 * in the virtual setActiveItem, which also swaps the row fades and tells the scroll bar;
 * moveSelection, clampSelection, selectItem and scrollPageBy just work out the new pair. An update
 * advances the row faders first and then draws with them. The Lua functions at the end convert
 * between the scripts' 1-based numbers and the 0-based ones used here.
 */
#include "engine/ui/menus/CMenuWidget.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/menus/paMenuSelection.h"

#include <algorithm>

CMenuWidget::CMenuWidget(int32_t displayCount) : m_displayCount(displayCount)
{
    if (displayCount < 1 || displayCount > kMaxDisplayCount)
        paFatal("a menu of %d visible rows (1 to %d)", displayCount, kMaxDisplayCount);
    // setActiveItem and updateRows index this by row, so its size must stay equal to
    // m_displayCount.
    m_rowFaders.resize(size_t(displayCount));
}

CMenuWidget::~CMenuWidget() = default;

CScrollBarWidget* CMenuWidget::scrollBar() const
{
    // The flag tells a menu that was given no bar from one whose bar has ended; the watched
    // pointer is null in both cases.
    if (!m_hasScrollBar)
        return nullptr;
    if (CScrollBarWidget* bar = m_scrollBar.get())
        return bar;
    if (lua_State* L = currentLuaState)
        luaWatchedGoneError(L, "CMenuWidget", "scroll bar");
    paFatal("a menu used its scroll bar after the scroll bar ended");
}

void CMenuWidget::setScrollBar(CScrollBarWidget* bar)
{
    // The bar must not be null. Its start index is not set here; it gets one from the next
    // setActiveItem that changes something.
    bar->setEnabled(isEnabled());
    m_scrollBar.reset(bar);
    m_hasScrollBar = true;
}

void CMenuWidget::update(CEngineServices* engine, float dt)
{
    CWidget::update(engine, dt);
    updateRows(engine, dt, getX(), getY());
}

void CMenuWidget::fadeIn(float duration)
{
    CWidget::fadeIn(duration);
    if (CScrollBarWidget* bar = scrollBar())
        bar->fadeIn(duration);
}

void CMenuWidget::fadeOut(float duration)
{
    CWidget::fadeOut(duration);
    if (CScrollBarWidget* bar = scrollBar())
        bar->fadeOut(duration);
}

void CMenuWidget::setEnabled(bool enabled)
{
    CWidget::setEnabled(enabled);
    if (CScrollBarWidget* bar = scrollBar())
        bar->setEnabled(enabled);
}

bool CMenuWidget::setActiveItem(int32_t start, int32_t highlight)
{
    // The highlight indexes the row faders, so it must be a visible row or -1. The start is taken
    // as it comes.
    if (highlight < -1 || highlight >= m_displayCount)
        paFatal("a menu's highlight row %d outside -1 to %d", highlight, m_displayCount - 1);
    if (m_highlightIndex >= 0)
        m_rowFaders[size_t(m_highlightIndex)].fadeOut(kHighlightFade);
    // Compared before the members are overwritten. A derived menu can use the answer to restart
    // what belongs to the highlighted row.
    const bool changed = start != m_startIndex || highlight != m_highlightIndex;
    m_startIndex = start;
    m_highlightIndex = highlight;
    // Choosing the same row again keeps it fading in.
    if (highlight >= 0)
        m_rowFaders[size_t(highlight)].fadeIn(kHighlightFade);
    if (changed)
        if (CScrollBarWidget* bar = scrollBar())
            bar->setStartIndex(start);
    return changed;
}

int32_t CMenuWidget::getItemUnderMouse(float px, float py) const
{
    // A list shorter than the window leaves rows without items, which must not be picked: 3 items
    // in 5 rows leave 3 to test.
    const int32_t rows = std::min(m_displayCount, itemCount());
    return rowAtPoint(px, py, getX(), getY(), w, rowHeight, rows);
}

bool CMenuWidget::getItemIsEnabled(int32_t) const { return true; }

bool CMenuWidget::moveSelection(int32_t count, int32_t step, bool wrap)
{
    const paMenuWindow next = stepMenuSelection(m_startIndex, m_highlightIndex, count, m_displayCount, step, wrap);
    return setActiveItem(next.start, next.highlight);
}

bool CMenuWidget::clampSelection(int32_t count)
{
    // With 8 items in 5 rows, maxStart is 3 and lastRow is 4. An empty list gives 0 and -1, so an
    // old highlight is cleared.
    const int32_t maxStart = menuMaxStart(count, m_displayCount);
    const int32_t lastRow = menuLastRow(count, m_displayCount);
    if (m_startIndex < 0)
        return setActiveItem(0, 0);
    if (m_startIndex > maxStart) {
        // Moving the window up moves the highlight down by the same amount, which keeps its item.
        // With maxStart 3, start 6 and row 1 (item 7) become start 3 and row 4, still item 7. An
        // item past the end becomes the last row.
        const int64_t kept = int64_t(m_highlightIndex) + m_startIndex - maxStart;
        return setActiveItem(maxStart, int32_t(std::min(kept, int64_t(lastRow))));
    }
    if (m_highlightIndex > lastRow)
        return setActiveItem(m_startIndex, lastRow);
    if (m_highlightIndex < 0 && count > 0)
        return setActiveItem(m_startIndex, 0);
    return false;
}

bool CMenuWidget::selectItem(int32_t count, int32_t index)
{
    // An item of the first window is shown with the list at its top, and -1 leaves no row
    // highlighted.
    if (index < m_displayCount)
        return setActiveItem(0, index);
    // With 12 items in 5 rows the start stops at 7, so item 6 lands in row 0 and item 9 in row 2.
    const int32_t start = std::min(index, menuMaxStart(count, m_displayCount));
    return setActiveItem(start, std::min(index - start, menuLastRow(count, m_displayCount)));
}

bool CMenuWidget::scrollPageBy(int32_t count, int32_t delta)
{
    const int64_t maxStart = menuMaxStart(count, m_displayCount);
    const int64_t lastRow = menuLastRow(count, m_displayCount);
    const int32_t start = int32_t(std::max(std::min(int64_t(m_startIndex) + delta, maxStart), int64_t(0)));
    // At either end the window cannot move, and the highlight is left alone too.
    if (start == m_startIndex)
        return false;
    // The highlight moves by the whole delta even when the window moved less.
    const int64_t highlight = std::max(std::min(int64_t(m_highlightIndex) - delta, lastRow), int64_t(0));
    setActiveItem(start, int32_t(highlight));
    return true;
}

void CMenuWidget::updateRows(CEngineServices* engine, float dt, float x, float y)
{
    if (!isEnabled())
        return;
    // The faders advance before the check for a selection, so highlights go on fading while there
    // is none. A disabled menu freezes them.
    for (CWidgetFader& fader : m_rowFaders)
        fader.update(dt);
    if (m_startIndex < 0)
        return;
    const float opacity = m_fader.value;
    for (int32_t row = 0; row < m_displayCount; ++row)
        if (row != m_highlightIndex)
            render(engine, dt, x, y, m_startIndex + row, row, false, opacity * m_rowFaders[size_t(row)].value);
    // Drawn after its neighbours so that it lies over them where they overlap. A widget fader at
    // 0.5 and a row fade at 0.4 give render 0.2.
    if (m_highlightIndex >= 0)
        render(engine, dt, x, y, m_startIndex + m_highlightIndex, m_highlightIndex, true,
               opacity * m_rowFaders[size_t(m_highlightIndex)].value);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CMenuWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMenuWidget, g_CMenuWidgetRegistration);

namespace {

// 1-based from the script: 0 is none; a highlight must name a visible row
// (the row faders exist for those only), a start an item.
bool menuSetActiveItem(CMenuWidget& menu, lua_State* L, paLuaInteger start, paLuaInteger highlight)
{
    const lua_Integer rows = menu.getDisplayCount();
    // Keeps start plus row within 32 bits for updateRows. With 10 rows the greatest start is
    // 2147483637, which is 2147483636 from zero, and its last row is item 2147483645.
    const lua_Integer lastStart = lua_Integer(INT32_MAX) - rows;
    if (highlight.value < 0 || highlight.value > rows)
        luaL_argerror(L, 3, lua_pushfstring(L, "the highlight row %f is outside 0 (none) to %d",
                                            double(highlight.value), int(rows)));
    if (start.value < 0 || start.value > lastStart)
        luaL_argerror(L, 2, lua_pushfstring(L, "the start item %f is outside 0 (none) to %f", double(start.value),
                                            double(lastStart)));
    // Narrowed only after both range checks, and 0 becomes the -1 that means none.
    return menu.setActiveItem(int32_t(start.value) - 1, int32_t(highlight.value) - 1);
}

int32_t menuStartIndex(const CMenuWidget& menu) { return menu.getStartIndex() + 1; }
int32_t menuHighlightIndex(const CMenuWidget& menu) { return menu.getHighlightIndex() + 1; }
int32_t menuActiveItemIndex(const CMenuWidget& menu) { return menu.getActiveItemIndex() + 1; }
int32_t menuItemCount(const CMenuWidget& menu) { return menu.itemCount(); }
bool menuGetItemIsEnabled(const CMenuWidget& menu, paLuaIndex index) { return menu.getItemIsEnabled(index.value); }

// The second flag is the press the scroll bar asks about; the first flag and
// the number are not used.
paLuaResults<bool, 3> menuProcessScrollBarMouse(CMenuWidget& menu, float x, float y, bool, bool pressed, float)
{
    paLuaResults<bool, 3> out;
    const CScrollBarWidget* bar = menu.scrollBar();
    if (!bar)
        return out;
    const CScrollBarWidget::HitResult hit = bar->hitTest(x, y, pressed);
    // A press the bar did not handle returns no values at all, so the script sees nil rather than
    // three flags.
    if (hit.handled) {
        out.add(true);
        out.add(hit.upwards);
        out.add(hit.onTrack);
    }
    return out;
}

} // namespace

void luaRegisterCMenuWidget(paLuaTableScope& scope)
{
    using M = CMenuWidget;
    // The base class must be registered before luaBeginClass names it.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaBeginClass<M, CWidget>(scope, "CMenuWidget")
        .method("setScrollBar", &M::setScrollBar)
        .method("setActiveItem", &menuSetActiveItem)
        .method("getItemUnderMouse", &M::getItemUnderMouse)
        .method("getItemIsEnabled", &menuGetItemIsEnabled)
        .method("processScrollBarMouseInteraction", &menuProcessScrollBarMouse)
        .property("startIndex", &menuStartIndex)
        .property("highlightIndex", &menuHighlightIndex)
        .property("activeItemIndex", &menuActiveItemIndex)
        .property("displayCount", &M::getDisplayCount)
        .property("itemCount", &menuItemCount)
        .field("rowHeight", &M::rowHeight)
        .field("w", &M::w);
}
