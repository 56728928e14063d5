#pragma once
// The batting card's least form: the rows the match result's scorecard
// texts give it (name, not-out flag, bowler, dismissal, runs and balls) and
// the texts it was asked to cut to a column. It draws nothing; the game UI
// grows it into the real widget.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/ui/paScorecardText.h"

#include <cstdint>

class CFontRenderer;

class CBattingScorecardWidget {
public:
    static constexpr int32_t kMaxRows = 12;
    enum Column : int32_t { kNameColumn = 0, kBowlerColumn = 1, kDismissalColumn = 2 };

    struct Row {
        paScorecardText name;
        bool notOut = false;
        paScorecardText bowler;
        paScorecardText dismissal;
        paScorecardText runs;
        paScorecardText balls;
    };

    void clearRows() { m_rowCount = 0; }
    // A new row with every text empty, or null when the card is full.
    Row* addRow();
    int32_t getRowCount() const { return m_rowCount; }
    const Row& getRow(int32_t i) const { return m_rows[i]; }

    // The text cut to the column's width with the renderer's font; with no
    // font loaded, the text itself. Each request is recorded.
    const char* cutToColumn(CFontRenderer* fonts, Column column, const char* text)
    {
        return m_cuts.cut(fonts, column, text);
    }
    const paColumnCutLog& getCutRequests() const { return m_cuts; }

private:
    Row m_rows[kMaxRows];
    int32_t m_rowCount = 0;
    paColumnCutLog m_cuts;
};

PA_LUA_CLASS(CBattingScorecardWidget, g_CBattingScorecardWidgetClassInfo);
extern int32_t g_CBattingScorecardWidgetRegistration;
// "CBattingScorecardWidget" (constructible): clearRows, rowCount, getRow(i)
// (1-based: a table of the row's texts and flag, nil outside), cutCount.
void luaRegisterCBattingScorecardWidget(paLuaTableScope& scope);
