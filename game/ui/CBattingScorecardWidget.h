#pragma once
// The batting card's least form: the rows the match result's scorecard
// texts give it (name, not-out flag, bowler, dismissal, runs and balls) and
// the texts it was asked to cut to a column. It draws nothing; the game UI
// grows it into the real widget.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/ui/paScorecardRows.h"

#include <cstdint>

class CFontRenderer;

struct paBattingScorecardRow {
    paScorecardText name;
    bool notOut = false;
    paScorecardText bowler;
    paScorecardText dismissal;
    paScorecardText runs;
    paScorecardText balls;
};

class CBattingScorecardWidget : public paScorecardRows<paBattingScorecardRow, 12> {
public:
    using Row = paBattingScorecardRow;
    enum Column : int32_t { kNameColumn = 0, kBowlerColumn = 1, kDismissalColumn = 2 };

    // The text cut to the column's width with the renderer's font; with no
    // font loaded, the text itself. Each request is recorded.
    const char* cutToColumn(CFontRenderer* fonts, Column column, const char* text)
    {
        return m_cuts.cut(fonts, column, text);
    }
};

PA_LUA_CLASS(CBattingScorecardWidget, g_CBattingScorecardWidgetClassInfo);
extern int32_t g_CBattingScorecardWidgetRegistration;
// "CBattingScorecardWidget" (constructible): clearRows, rowCount, getRow(i)
// (1-based: a table of the row's texts and flag, nil outside), cutCount.
void luaRegisterCBattingScorecardWidget(paLuaTableScope& scope);
