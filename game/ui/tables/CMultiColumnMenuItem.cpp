/*
 * Keeps a table row's cells in a vector and lets scripts point straight into that vector's buffer.
 * Such pointers are good only while the buffer stays put, so growing, assigning and destroying a
 * row first call forgetColumnViews, while the old buffer still exists. The Lua get function checks
 * the index before it hands out a cell pointer, because column() does no check.
 */
#include "game/ui/tables/CMultiColumnMenuItem.h"

#include "engine/luabind/paLuaBind.h"

CMultiColumnMenuItem::CMultiColumnMenuItem(const CMultiColumnMenuItem& other)
    : tintQuad(other.tintQuad), rowTintColour(other.rowTintColour), rowTintEnabled(other.rowTintEnabled),
      rowTintWidth(other.rowTintWidth), m_columns(other.m_columns)
{
}

CMultiColumnMenuItem& CMultiColumnMenuItem::operator=(const CMultiColumnMenuItem& other)
{
    if (this == &other)
        return *this;
    // Has to precede the vector assignment, which may overwrite the cells in place or free their
    // buffer.
    forgetColumnViews();
    m_columns = other.m_columns;
    tintQuad = other.tintQuad;
    rowTintColour = other.rowTintColour;
    rowTintEnabled = other.rowTintEnabled;
    rowTintWidth = other.rowTintWidth;
    return *this;
}

CMultiColumnMenuItem::~CMultiColumnMenuItem() { forgetColumnViews(); }

void CMultiColumnMenuItem::forgetColumnViews()
{
    // Takes the capacity rather than the size, so the range spans the whole allocation. A row that
    // never held a cell has no buffer to report.
    if (m_columns.capacity() > 0)
        luaForgetObjectPointersIn(m_columns.data(), m_columns.capacity() * sizeof(CColumnData));
}

void CMultiColumnMenuItem::add(const CColumnData& column)
{
    // The argument may be one of this row's own cells.
    const CColumnData copy(column);
    // push_back moves the cells only when the buffer is full: with capacity 4, the fifth cell ends
    // the views, the fourth does not.
    if (m_columns.size() == m_columns.capacity())
        forgetColumnViews();
    m_columns.push_back(copy);
}

float CMultiColumnMenuItem::columnsWidth() const
{
    float sum = 0.0f;
    for (const CColumnData& column : m_columns)
        sum += column.w;
    return sum;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CMultiColumnMenuItemClassInfo;

namespace {

CColumnData* multiColumnItemGet(CMultiColumnMenuItem& item, lua_State* L, paLuaInteger index)
{
    // luaL_argerror does not return, so the cast below sees only valid indices. For an empty row
    // the message reads 0 to -1.
    if (index.value < 0 || index.value >= item.columnCount())
        luaL_argerror(L, 2, lua_pushfstring(L, "the column %f is outside 0 to %d", double(index.value),
                                            item.columnCount() - 1));
    return &item.column(int32_t(index.value));
}

} // namespace

void luaRegisterCMultiColumnMenuItem(paLuaTableScope& scope)
{
    using I = CMultiColumnMenuItem;
    luaBeginClass<I>(scope, "CMultiColumnMenuItem")
        .ownedConstructor<>()
        .method("add", &I::add)
        .method("get", &multiColumnItemGet)
        .field("rowTintWidth", &I::rowTintWidth)
        .field("rowTintColour", &I::rowTintColour)
        .field("rowTintEnabled", &I::rowTintEnabled);
}
