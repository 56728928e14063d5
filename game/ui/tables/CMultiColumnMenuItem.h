#pragma once
// One row of a multi-column menu: its cells from left to right and the tint
// box drawn behind it when highlighted. A value: a menu stores copies.
// Scripts reach a cell through get, a view that raises a Lua error once the
// row's cells have moved (the row grew) or gone.
#include "engine/core/math/paVector.h"
#include "engine/ui/draw/CUIQuad.h"
#include "game/ui/tables/CColumnData.h"

#include <vector>

class CMultiColumnMenuItem;
PA_LUA_CLASS(CMultiColumnMenuItem, g_CMultiColumnMenuItemClassInfo);

class CMultiColumnMenuItem {
public:
    CMultiColumnMenuItem() = default;
    CMultiColumnMenuItem(const CMultiColumnMenuItem& other);
    CMultiColumnMenuItem& operator=(const CMultiColumnMenuItem& other);
    // Scripts' views of the cells end with them.
    ~CMultiColumnMenuItem();

    // Appends a copy of the cell at the right end.
    void add(const CColumnData& column);
    int32_t columnCount() const { return int32_t(m_columns.size()); }
    CColumnData& column(int32_t index) { return m_columns[size_t(index)]; }
    const CColumnData& column(int32_t index) const { return m_columns[size_t(index)]; }
    // The sum of the cells' widths.
    float columnsWidth() const;

    CUIQuad tintQuad; // scratch quad of the tint box
    vec4 rowTintColour{0.0f, 0.0f, 0.0f, 0.0f};
    bool rowTintEnabled = false;
    float rowTintWidth = -1.0f; // -1: the sum of the cells' widths

private:
    // Ends scripts' views of the cells before their storage moves or goes.
    void forgetColumnViews();

    std::vector<CColumnData> m_columns;
};

// "CMultiColumnMenuItem" (constructible, no arguments): add(column),
// get(index) (0-based; outside the cells a Lua error) -> the cell itself;
// properties rowTintWidth, rowTintColour, rowTintEnabled. Run by the game
// widget hub's multi-column row.
void luaRegisterCMultiColumnMenuItem(paLuaTableScope& scope);
