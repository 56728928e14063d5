#pragma once
// The bowling card's least form: the rows the match result's scorecard
// texts give it (name, a flag, overs, runs and wickets) and the names it was
// asked to cut to the name column. It draws nothing; the game UI grows it
// into the real widget.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/ui/paScorecardRows.h"

#include <cstdint>

class CFontRenderer;

struct paBowlingScorecardRow {
    paScorecardText name;
    bool flag = false;
    paScorecardText overs;
    paScorecardText runs;
    paScorecardText wickets;
};

class CBowlingScorecardWidget : public paScorecardRows<paBowlingScorecardRow, 12> {
public:
    using Row = paBowlingScorecardRow;
    static constexpr int32_t kNameColumn = 0;

    // The name cut to the name column with the renderer's font; with no font
    // loaded, the name itself. Each request is recorded.
    const char* cutToNameColumn(CFontRenderer* fonts, const char* text)
    {
        return m_cuts.cut(fonts, kNameColumn, text);
    }
};

PA_LUA_CLASS(CBowlingScorecardWidget, g_CBowlingScorecardWidgetClassInfo);
extern int32_t g_CBowlingScorecardWidgetRegistration;
// "CBowlingScorecardWidget" (constructible): clearRows, rowCount, getRow(i)
// (1-based: a table of the row's texts and flag, nil outside), cutCount.
void luaRegisterCBowlingScorecardWidget(paLuaTableScope& scope);
