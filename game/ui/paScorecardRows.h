#pragma once
// What the scorecard widgets share: up to MaxRows rows of the widget's Row
// kind, each new one empty, and the log of texts it was asked to cut to a
// column. luaScorecardRow is their getRow binding: the row as a table made
// by the widget's pushRow (1-based, nil outside); luaScorecardWidgetEntries
// the bindings every widget shares.
#include "engine/luabind/paLuaBind.h"
#include "game/ui/paScorecardText.h"

#include <cstdint>

template <class Row, int32_t MaxRows>
class paScorecardRows {
public:
    static constexpr int32_t kMaxRows = MaxRows;

    void clearRows() { m_rowCount = 0; }
    // A new row with every text empty, or null when the card is full.
    Row* addRow()
    {
        if (m_rowCount >= kMaxRows)
            return nullptr;
        Row* row = &m_rows[m_rowCount++];
        *row = Row();
        return row;
    }
    int32_t getRowCount() const { return m_rowCount; }
    const Row& getRow(int32_t i) const { return m_rows[i]; }
    const paColumnCutLog& getCutRequests() const { return m_cuts; }
    int32_t getCutCount() const { return m_cuts.count(); }

protected:
    paColumnCutLog m_cuts;

private:
    Row m_rows[MaxRows];
    int32_t m_rowCount = 0;
};

// Sets table[key] (the table on top) to the text.
void luaSetScorecardText(lua_State* L, const char* key, const paScorecardText& text);

template <class W, void (*PushRow)(lua_State*, const typename W::Row&)>
paLuaPushed luaScorecardRow(const W& widget, lua_State* L, paLuaInteger index)
{
    if (index.value < 1 || index.value > widget.getRowCount())
        lua_pushnil(L);
    else
        PushRow(L, widget.getRow(int32_t(index.value - 1)));
    return paLuaPushed{1};
}

// Made by scripts; clearRows, rowCount, getRow (the table PushRow makes),
// cutCount.
template <class W, void (*PushRow)(lua_State*, const typename W::Row&)>
void luaScorecardWidgetEntries(paLuaClass<W>& widget)
{
    widget.template ownedConstructor<>()
        .method("clearRows", &W::clearRows)
        .property("rowCount", &W::getRowCount)
        .method("getRow", &luaScorecardRow<W, PushRow>)
        .property("cutCount", &W::getCutCount);
}
