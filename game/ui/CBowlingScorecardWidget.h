#pragma once
// The bowling card's least form: the rows the match result's scorecard
// texts give it (name, a flag, overs, runs and wickets) and the names it was
// asked to cut to the name column. It draws nothing; the game UI grows it
// into the real widget.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/ui/paScorecardText.h"

#include <cstdint>

class CFontRenderer;

class CBowlingScorecardWidget {
public:
    static constexpr int32_t kMaxRows = 12;
    static constexpr int32_t kNameColumn = 0;

    struct Row {
        paScorecardText name;
        bool flag = false;
        paScorecardText overs;
        paScorecardText runs;
        paScorecardText wickets;
    };

    void clearRows() { m_rowCount = 0; }
    // A new row with every text empty, or null when the card is full.
    Row* addRow();
    int32_t getRowCount() const { return m_rowCount; }
    const Row& getRow(int32_t i) const { return m_rows[i]; }

    // The name cut to the name column with the renderer's font; with no font
    // loaded, the name itself. Each request is recorded.
    const char* cutToNameColumn(CFontRenderer* fonts, const char* text)
    {
        return m_cuts.cut(fonts, kNameColumn, text);
    }
    const paColumnCutLog& getCutRequests() const { return m_cuts; }

private:
    Row m_rows[kMaxRows];
    int32_t m_rowCount = 0;
    paColumnCutLog m_cuts;
};

PA_LUA_CLASS(CBowlingScorecardWidget, g_CBowlingScorecardWidgetClassInfo);
extern int32_t g_CBowlingScorecardWidgetRegistration;
// "CBowlingScorecardWidget" (constructible): clearRows, rowCount, getRow(i)
// (1-based: a table of the row's texts and flag, nil outside), cutCount.
void luaRegisterCBowlingScorecardWidget(paLuaTableScope& scope);
